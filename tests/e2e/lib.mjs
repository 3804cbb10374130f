// Helpers of the end-to-end suite: an Xvfb display, WebKitWebDriver sessions on the built
// application, and what X tells about its windows. Dependency-free on purpose.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const BIN = process.env.MARQUILL_BIN;
export const X11TOOL = process.env.MQ_X11TOOL;
export const ARTIFACTS = process.env.MQ_ARTIFACTS ?? path.resolve('test-artifacts');
const LAUNCH = path.join(import.meta.dirname, 'launch.sh');

export { sleep };

// How long this file may still run: what run.sh gives node for it (its CTest entry's time-out,
// MQ_TEST_TIMEOUT in cmake/marquill.cmake handed down as MQ_TEST_TIMEOUT_S, less a minute),
// counted from the start of this process, less a margin to report what was awaited and to close
// the window. A wait that outlasted node's time-out would be cut off without saying what it
// awaited.
const FILE_MS = (Number(process.env.MQ_TEST_TIMEOUT_S ?? 300) - 60) * 1000;
const REPORT_MARGIN_MS = 20000;
export function timeLeft() {
  return Math.max(0, FILE_MS - REPORT_MARGIN_MS - process.uptime() * 1000);
}

// The bound on a step that takes moments on a quiet machine and that a fault would make last far
// longer (tests/support/budget.hpp's kPrompt): far above what it takes on a loaded machine.
export const PROMPT_MS = 30000;

// Polls `fn` until it gives something true. `timeoutMs` is what the wait takes at most on a quiet
// machine; the wait lasts at least as long as the file may still run, so a loaded machine makes a
// test slow but does not fail it.
export async function waitFor(what, fn, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + Math.max(timeoutMs, timeLeft());
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (err) {
      last = err;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export async function startXvfb() {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => proc.kill('SIGTERM') };
}

// A fresh home with every per-user folder inside it, so runs share nothing with the machine.
export function makeHome(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `mq-e2e-${name}-`));
  const dirs = {
    root,
    HOME: path.join(root, 'home'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_CACHE_HOME: path.join(root, 'cache'),
    XDG_RUNTIME_DIR: path.join(root, 'run'),
  };
  for (const d of Object.values(dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

export function appEnv(display, home, extra = {}) {
  const env = { ...process.env };
  for (const k of ['WAYLAND_DISPLAY', 'MARQUILL_DIALOG_ANSWERS', 'MARQUILL_OPENER_LOG']) delete env[k];
  return {
    ...env,
    DISPLAY: display,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    LIBGL_ALWAYS_SOFTWARE: '1',
    HOME: home.HOME,
    XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
    XDG_DATA_HOME: home.XDG_DATA_HOME,
    XDG_CACHE_HOME: home.XDG_CACHE_HOME,
    XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
    MARQUILL_TEST_COMMANDS: '1',
    ...extra,
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// A copy that normally shows its window within a few seconds has not come up in this time.
const START_TIMEOUT_MS = 45000;

class StartTimeout extends Error {
  constructor() {
    super('the application did not reach the driver');
  }
}

// A copy started as a user starts it, without a driver: { child, exited, stderr(), window }, once
// the copy's window is mapped. A copy whose X connection is stuck as App.start describes shows no
// window; it is ended and started once more.
export async function startCopy(display, env, args = []) {
  for (let attempt = 1; ; attempt++) {
    const child = spawn(BIN, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    let ended = null;
    const exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        ended = { code, signal, stderr, at: Date.now() };
        resolve(ended);
      });
    });
    const mapped = () => windows(display).find((w) => w.pid === child.pid && w.mapped);
    const copy = { child, exited, stderr: () => stderr };
    if (attempt >= 2) {
      const found = await waitFor('the window', () => mapped() || (ended !== null && 'ended'));
      return { ...copy, window: found === 'ended' ? null : found };
    }
    const end = Date.now() + START_TIMEOUT_MS;
    while (Date.now() < end && ended === null) {
      let w;
      try {
        w = mapped();
      } catch {
        // a listing that was ended: ask again
      }
      if (w) return { ...copy, window: w };
      await sleep(100);
    }
    if (ended !== null) return { ...copy, window: null };
    child.kill('SIGKILL');
    await exited;
  }
}

// The folders holding the windows' exit files; a test may read a file until the very end, so
// they go when the test process does.
const exitDirs = new Set();
process.on('exit', () => {
  for (const dir of exitDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// One WebKitWebDriver with one session on one copy of the application.
export class App {
  static async start(env, { args = [], name = 'app' } = {}) {
    // Under Xvfb a new X client that connects while another one holds a server grab can wait
    // for ever for its connection to be set up; the application then never reaches the driver.
    // Such a start is ended and made once more.
    for (let attempt = 1; ; attempt++) {
      const app = new App();
      try {
        await app.launch(env, args, name);
        return app;
      } catch (err) {
        app.abandon();
        if (attempt >= 2 || !(err instanceof StartTimeout)) throw err;
      }
    }
  }

  async launch(env, args, name) {
    const exitDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mq-exit-'));
    exitDirs.add(exitDir);
    this.exitFile = path.join(exitDir, name);
    this.port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`, '--host=127.0.0.1'], {
      env: { ...env, MARQUILL_AUTOMATION: '1', MARQUILL_BIN: BIN, MQ_EXIT_FILE: this.exitFile },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    this.base = `http://127.0.0.1:${this.port}`;
    await waitFor('the driver', async () => (await fetch(`${this.base}/status`)).ok);
    let res;
    try {
      res = await this.request('POST', '/session', {
        capabilities: {
          alwaysMatch: { 'webkitgtk:browserOptions': { binary: LAUNCH, args } },
        },
      }, START_TIMEOUT_MS);
    } catch (err) {
      if (err?.name === 'TimeoutError') throw new StartTimeout();
      throw err;
    }
    this.session = res.sessionId;
    // WebDriver gives a script 30 s; one that waits for the page on a loaded machine gets as long
    // as the file may still run.
    await this.request('POST', `/session/${this.session}/timeouts`, { script: Math.max(30000, Math.round(timeLeft())) });
    await waitFor('the page', () => this.exec('return document.readyState === "complete" && !!window.__mq'));
  }

  // Ends the driver and every process it started for this copy (they carry its exit file).
  abandon() {
    this.driver?.kill('SIGKILL');
    if (!this.exitFile) return;
    for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
      try {
        const environ = fs.readFileSync(`/proc/${pid}/environ`, 'utf8');
        if (environ.split('\0').includes(`MQ_EXIT_FILE=${this.exitFile}`)) process.kill(Number(pid), 'SIGKILL');
      } catch {
        // gone already, or not ours to read
      }
    }
  }

  async request(method, url, body, timeoutMs) {
    const res = await fetch(this.base + url, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeoutMs === undefined ? undefined : AbortSignal.timeout(timeoutMs),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  exec(script, args = []) {
    return this.request('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  // Runs `body` (an async function body with `mq` = the page's ipc layer) and returns its
  // value, or {error} with what it threw.
  call(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      const mq = window.__mq;
      (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: typeof error === 'string' ? error : String(error) }));`;
    return this.request('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  // Picks `file` in the first file input matching `css`, as a user would in its chooser. An
  // automation-controlled web view never opens a chooser of its own: WebKit's automation session
  // answers it, with the files given here (WebDriver's Element Send Keys) or with a cancel.
  async upload(css, file) {
    const id = Object.values(await this.element(css))[0];
    await this.request('POST', `/session/${this.session}/element/${id}/value`, { text: file });
  }

  // The page's blocking alert, confirm or prompt: its text, or null while none is shown.
  async alertText() {
    const res = await fetch(`${this.base}/session/${this.session}/alert/text`);
    return res.ok ? (await res.json()).value : null;
  }

  // Waits for the page's next alert and accepts it; resolves with its text.
  async acceptAlert(timeoutMs = 10000) {
    const text = await waitFor('an alert', async () => (await this.alertText()) ?? false, timeoutMs);
    await this.request('POST', `/session/${this.session}/alert/accept`, {});
    return text;
  }

  // Waits for the page's next confirm and declines it; resolves with its text.
  async dismissAlert(timeoutMs = 10000) {
    const text = await waitFor('an alert', async () => (await this.alertText()) ?? false, timeoutMs);
    await this.request('POST', `/session/${this.session}/alert/dismiss`, {});
    return text;
  }

  // WebDriver input actions: real pointer presses, moves and releases.
  async perform(actions) {
    await this.request('POST', `/session/${this.session}/actions`, { actions });
    await this.request('DELETE', `/session/${this.session}/actions`);
  }

  // The WebDriver reference of the first element matching `css`.
  element(css) {
    return this.request('POST', `/session/${this.session}/element`, { using: 'css selector', value: css });
  }

  async invoke(cmd, args = {}) {
    return this.call('return await mq.invoke(args[0], args[1]);', [cmd, args]);
  }

  exitStatus() {
    try {
      return fs.readFileSync(this.exitFile, 'utf8').trim();
    } catch {
      return null;
    }
  }

  async stop() {
    try {
      await this.request('DELETE', `/session/${this.session}`);
    } catch {}
    this.driver.kill('SIGTERM');
  }
}

// Top-level windows of the display: {id, pid, mapped, width, height, minWidth, minHeight, x, y,
// icon ('WxH'), title}.
// A listing whose X connection is stuck (see App.start) is ended rather than left to block this
// process, so a wait around it can try again or say what it awaited.
export function windows(display) {
  const out = execFileSync(X11TOOL, ['list'], {
    env: { ...process.env, DISPLAY: display },
    timeout: PROMPT_MS,
  }).toString();
  return out
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [id, pid, mapped, width, height, minWidth, minHeight, x, y, iconW, iconH, ...title] =
        line.split('\t');
      return {
        id, pid: +pid, mapped: mapped === '1', width: +width, height: +height,
        minWidth: +minWidth, minHeight: +minHeight, x: +x, y: +y, icon: `${iconW}x${iconH}`,
        title: title.join('\t'),
      };
    });
}

export function closeWindow(display, id) {
  execFileSync(X11TOOL, ['close', id], { env: { ...process.env, DISPLAY: display } });
}

// The window as it shows on the screen. Grabbed from the root window: the web view draws into
// a child surface that a grab of the top-level window alone would miss.
export function screenshot(display, w, file) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const crop = `${w.width}x${w.height}+${w.x}+${w.y}`;
  const r = spawnSync('import', ['-window', 'root', '-crop', crop, '+repage', path.join(ARTIFACTS, file)], {
    env: { ...process.env, DISPLAY: display },
  });
  if (r.status !== 0) return 0;
  // The number of distinct colours: a blank or black grab has one or two.
  const k = spawnSync('identify', ['-format', '%k', path.join(ARTIFACTS, file)]);
  return Number(k.stdout.toString()) || 0;
}

export function listTree(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    out.push(path.relative(dir, path.join(e.parentPath ?? e.path, e.name)));
  }
  return out.sort();
}

// An XSETTINGS manager on the display, so the desktop's theme (and with it the web view's
// "prefers-color-scheme") can switch while the application runs.
export class DesktopSettings {
  static async start(display, dir, theme = 'Adwaita') {
    const d = new DesktopSettings();
    d.conf = path.join(dir, 'xsettingsd.conf');
    d.write(theme);
    d.proc = spawn('xsettingsd', ['-c', d.conf], {
      env: { ...process.env, DISPLAY: display },
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    // It owns the display's settings selection once it has read its file.
    await sleep(300);
    return d;
  }

  write(theme) {
    fs.writeFileSync(this.conf, `Net/ThemeName "${theme}"\n`);
  }

  setTheme(theme) {
    this.write(theme);
    this.proc.kill('SIGHUP');
  }

  stop() {
    this.proc.kill('SIGTERM');
  }
}

// The settings document of a home made by makeHome.
export function settingsFile(home) {
  return path.join(home.XDG_CONFIG_HOME, 'com.dorwick.marquill', 'settings.json');
}

export function writeSettings(home, doc) {
  const file = settingsFile(home);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, typeof doc === 'string' ? doc : JSON.stringify(doc));
}

// A screenshot once the window has stopped changing: under Xvfb the web view's drawing can lag
// the page by a second or more, so grab until three grabs in a row, 400 ms apart, are the same
// (and, with `changedFrom`, differ from that earlier screenshot: the change has been drawn). Like
// waitFor, it keeps trying while the file may still run.
export async function stableScreenshot(display, w, file, { changedFrom, timeoutMs = 15000 } = {}) {
  const end = Date.now() + Math.max(timeoutMs, timeLeft());
  const before = changedFrom ? fs.readFileSync(path.join(ARTIFACTS, changedFrom)) : null;
  let last = null;
  let same = 0;
  let colours = 0;
  while (Date.now() < end) {
    await sleep(400);
    colours = screenshot(display, w, file);
    const bytes = fs.readFileSync(path.join(ARTIFACTS, file));
    if (before && bytes.equals(before)) continue;
    same = last && bytes.equals(last) ? same + 1 : 0;
    if (same === 2) return colours;
    last = bytes;
  }
  return 0;
}

/** True in the copy of a test file that `runInOwnMountNamespace` started. */
export const inOwnMountNamespace = !!process.env.MQ_E2E_OWN_MOUNTS;

/**
 * Runs the test file again inside a mount namespace of its own and checks that its one test
 * passed there: the runner gives a network namespace, not a mount namespace, and a mount made
 * for one test must be seen by nothing else on the machine.
 */
export function runInOwnMountNamespace(file) {
  // A runner that sees its parent's test context would run nothing.
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('NODE_TEST')));
  const run = spawnSync(
    'unshare',
    ['-m', '--propagation', 'private', process.execPath, '--test', '--test-concurrency=1', file],
    { env: { ...env, MQ_E2E_OWN_MOUNTS: '1' }, encoding: 'utf8', timeout: 230000 },
  );
  process.stderr.write(`${run.stdout ?? ''}${run.stderr ?? ''}`);
  if (run.status !== 0) throw new Error(run.error ? String(run.error) : 'the tests inside failed');
  if (!/^# pass 1$/m.test(run.stdout)) throw new Error('the test inside did not pass');
}
