// The shell sets this flag only when an automation driver runs the window (an end-to-end test).
declare global {
  interface Window {
    __MQ_AUTOMATION__?: boolean;
  }
}

export function automationEnabled(): boolean {
  return typeof window !== 'undefined' && window.__MQ_AUTOMATION__ === true;
}
