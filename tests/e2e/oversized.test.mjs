// Hostile input in the real window: reads whose arguments hold 50 MB, one after the other in one
// window, each answered with an error, and the window still answering afterwards. Texts that
// large travel as HTTP bodies on the page's own origin, in both directions.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { FakePlex, mediaLibrary } from './fake.mjs';
import { App, appEnv, makeHome, startXvfb } from './lib.mjs';

describe('oversized arguments', () => {
  let x, home, fake, app;

  before(async () => {
    x = await startXvfb();
    home = makeHome('oversized');
    fake = await FakePlex.start(mediaLibrary(path.join(home.root, 'media')), home.root);
    app = await App.start(appEnv(x.display, home), { name: 'oversized' });
    // Each call below takes seconds in a debug build; the driver's default gives up after 30 s.
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 300000 });
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('answers every call and keeps the window alive and its event log small', async () => {
    // The text is made in the page: 50 MB would not fit through the driver comfortably.
    const calls = [
      ['list_libraries', '{ server: big }'],
      ['list_libraries', '{ server: args[0], token: big }'],
      ['fetch_library_content', '{ server: args[0], libraryKey: big }'],
      ['fetch_library_content', '{ server: args[0], libraryKey: big }'],
    ];
    for (const [cmd, args] of calls) {
      const r = await app.call(
        `const big = 'a'.repeat(50 << 20);
         return mq.invoke('${cmd}', ${args}).then(() => 'answered', (e) => typeof e === 'string' ? 'rejected' : 'odd');`,
        [fake.base],
      );
      assert.deepEqual(r, { value: 'rejected' }, cmd);
      assert.equal(app.exitStatus(), null, `the application ended after ${cmd}`);
    }
    // A large answer comes back whole: a file name of 50 MB with a colon in the middle.
    const named = await app.call(
      `const half = 'b'.repeat(25 << 20);
       const name = await mq.invoke('sanitize_filename_cmd', {
         filename: half + ':' + half,
         settings: { separators: '-', quotes: "'", wildcards: '-', brackets: '()', general: '_' },
       });
       return name === half + '-' + half;`,
    );
    assert.deepEqual(named, { value: true });
    // A text handed over ahead is claimed by one call only, and an unknown name is refused; an
    // answer nobody holds is not found.
    const claims = await app.call(
      `const res = await fetch('/ipc/args', { method: 'POST', body: JSON.stringify(args[0]) });
       const argsRef = await res.text();
       const post = (ref) => mq.postRaw({ cmd: 'list_libraries', argsRef: ref });
       const missing = await fetch('/ipc/answer/no-such-answer');
       return [await post(argsRef), await post(argsRef), await post('no-such-upload'), missing.status];`,
      [{ server: fake.base, token: 'e2e-token' }],
    );
    const refused = 'emalformed call: no arguments were handed over under that name';
    assert.equal(claims.value[0][0], 'o');
    assert.deepEqual(JSON.parse(claims.value[0].slice(1)).map((s) => s.title), ['Films', 'TV', 'Music']);
    assert.deepEqual(claims.value.slice(1), [refused, refused, 404]);
    const normal = await app.invoke('list_libraries', { server: fake.base, token: 'e2e-token' });
    assert.deepEqual(normal.value.map((s) => s.title), ['Films', 'TV', 'Music']);
    // Each of those calls logs several failures; every text in a record is cut to a few KiB.
    const log = fs.statSync(path.join(home.XDG_DATA_HOME, 'logs', 'error.log'));
    assert.ok(log.size < 1 << 20, `error.log holds ${log.size} bytes`);
  });
});
