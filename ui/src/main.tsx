import { render } from 'preact';
import { App } from './app';
import * as ipc from './ipc';
import './style.css';

// The shell sets this flag only when an automation driver runs the window (an end-to-end test);
// the test then reaches the page's own ipc layer instead of a copy of it.
if ((window as unknown as { __MQ_AUTOMATION__?: boolean }).__MQ_AUTOMATION__) {
  (window as unknown as { __mq: typeof ipc }).__mq = ipc;
}

render(<App />, document.getElementById('root')!);
