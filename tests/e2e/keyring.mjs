// A desktop keyring of the test's own: a private D-Bus session bus with gnome-keyring's Secret
// Service on it, unlocked, keeping its files under the test's home. The application reaches it
// through DBUS_SESSION_BUS_ADDRESS; nothing of it touches the keyring of whoever runs the tests.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { PROMPT_MS, waitFor } from './lib.mjs';

export class Keyring {
  static async start(home) {
    const k = new Keyring();
    const dir = path.join(home.root, 'keyring-bus');
    fs.mkdirSync(dir, { recursive: true });
    const conf = path.join(dir, 'bus.conf');
    // No service folders: nothing on this bus is started by activation.
    fs.writeFileSync(conf, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
    k.bus = spawn('dbus-daemon', ['--config-file', conf, '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    k.address = await new Promise((resolve, reject) => {
      let text = '';
      k.bus.stdout.on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.trim());
      });
      k.bus.on('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
    });
    k.env = {
      ...process.env,
      DBUS_SESSION_BUS_ADDRESS: k.address,
      HOME: home.HOME,
      XDG_DATA_HOME: home.XDG_DATA_HOME,
      XDG_CONFIG_HOME: home.XDG_CONFIG_HOME,
      XDG_CACHE_HOME: home.XDG_CACHE_HOME,
      XDG_RUNTIME_DIR: home.XDG_RUNTIME_DIR,
    };
    // The login collection is made on first unlock with this password.
    k.daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: k.env,
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    k.daemon.stdin.end('pw');
    await waitFor('the Secret Service', () => {
      const r = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env: k.env, timeout: 5000 });
      return r.status === 0 && r.stdout.toString().includes('true');
    });
    return k;
  }

  // The application's token entry, or null when there is none.
  token() {
    const r = spawnSync('secret-tool', ['lookup', 'service', 'marquill', 'username', 'plex-token'], {
      env: this.env,
      timeout: PROMPT_MS,
    });
    if (r.error) throw r.error;
    return r.status === 0 ? r.stdout.toString() : null;
  }

  store(token) {
    const r = spawnSync('secret-tool', ['store', '--label=e2e', 'service', 'marquill', 'username', 'plex-token'], {
      env: this.env,
      input: token,
      timeout: PROMPT_MS,
    });
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`secret-tool store: ${r.stderr}`);
  }

  stop() {
    this.daemon?.kill('SIGTERM');
    this.bus?.kill('SIGTERM');
  }
}
