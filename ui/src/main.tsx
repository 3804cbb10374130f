import { render } from 'preact';
import { App } from './app';
import { automationEnabled } from './automation';
import * as ipc from './ipc';
import './theme.css';
import './style.css';

// Under automation the test reaches the page's own ipc layer instead of a copy of it.
if (automationEnabled()) {
  (window as unknown as { __mq: typeof ipc }).__mq = ipc;
}

render(<App />, document.getElementById('root')!);
