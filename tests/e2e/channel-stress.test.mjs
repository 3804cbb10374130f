// The command channel under sustained use in the real window: many calls, answers of every size
// between events. The window must stay up and every answer must arrive whole and exact.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { App, appEnv, makeHome, startXvfb } from './lib.mjs';

// The page's copy of the generator behind __test_blob: the same 256 pieces drawn by the same
// xorshift steps, repeated in turn, then "a" to the end, so the page knows what every answer must
// hold byte for byte. The last piece is a byte that is not UTF-8 on the backend's side; the
// channel hands it on as U+FFFD.
const BLOB = `
  const PIECES = ['abcdefghijklmnop', 'The quick brown fox ', 'Z', '\\u00e9', '\\u20ac', '\\u{1F600}', '\\u0000', '\\u2028', '\\u2029', '"', '\\\\', '<', '\\n', '\\ufffd'];
  const BYTES = [16, 20, 1, 2, 3, 4, 1, 3, 3, 1, 1, 1, 1, 1];
  const blob = (size, seed) => {
    let x = (seed | 1) >>> 0;
    const pattern = [];
    for (let i = 0; i < 256; i++) {
      x = (x ^ (x << 13)) >>> 0;
      x = (x ^ (x >>> 17)) >>> 0;
      x = (x ^ (x << 5)) >>> 0;
      pattern.push(x % PIECES.length);
    }
    const patternBytes = pattern.reduce((n, i) => n + BYTES[i], 0);
    const whole = Math.floor(size / patternBytes);
    let out = pattern.map((i) => PIECES[i]).join('').repeat(whole);
    let bytes = whole * patternBytes;
    for (const i of pattern) {
      if (bytes + BYTES[i] > size) break;
      out += PIECES[i];
      bytes += BYTES[i];
    }
    return out + 'a'.repeat(size - bytes);
  };
  // Sizes from 1 byte to 1 MiB, evenly spread over their powers of two.
  let r = args[0] >>> 0;
  const random = () => {
    r = (Math.imul(r, 1664525) + 1013904223) >>> 0;
    return r / 4294967296;
  };
  const size = () => Math.max(1, Math.floor(2 ** (random() * 20)));
`;

const ROUNDS = 3;
const QUICK_CALLS = 100000;
const BLOB_CALLS = 10000;

describe('the command channel under sustained use', () => {
  let x, home, app;

  before(async () => {
    x = await startXvfb();
    home = makeHome('channel');
    app = await App.start(appEnv(x.display, home), { name: 'channel' });
    await app.request('POST', `/session/${app.session}/timeouts`, { script: 600000 });
  });

  after(async () => {
    await app?.stop();
    x?.stop();
  });

  it('answers every call exactly, with events in between, round after round', async (t) => {
    const logs = path.join(home.XDG_DATA_HOME, 'logs');
    for (let round = 0; round < ROUNDS; round++) {
      const started = Date.now();
      const quick = await app.call(`
        const n = args[0], expected = args[1];
        let wrong = 0;
        for (let i = 0; i < n / 2; i++) {
          if ((await mq.invoke('get_logs_directory_path')) !== expected) wrong++;
        }
        for (let done = n / 2; done < n; done += 1000) {
          const answers = await Promise.all(Array.from({ length: 1000 }, () => mq.invoke('get_logs_directory_path')));
          wrong += answers.filter((a) => a !== expected).length;
        }
        return wrong;`, [Math.ceil(QUICK_CALLS / ROUNDS / 2000) * 2000, logs]);
      assert.deepEqual(quick, { value: 0 }, `round ${round}: quick calls`);
      const quickDone = Date.now();

      const blobs = await app.call(`${BLOB}
        const n = args[1];
        const seen = [];
        let emitted = 0;
        const unlisten = await mq.listen('test_event', (p) => seen.push(p.i));
        const mismatches = [];
        let next = 0, bytes = 0;
        const worker = async () => {
          while (next < n) {
            const k = next++;
            if (k % 50 === 0) {
              // A burst of events, then its answer: every event first and in order.
              const before = seen.length;
              const count = await mq.invoke('__test_emit', { count: 100 });
              if (count !== 100 || seen.length - before < 100) mismatches.push('events ' + k);
              emitted += 100;
            }
            const length = size(), seed = (k + 1) * 7919 + args[0];
            const text = await mq.invoke('__test_blob', { size: length, seed });
            bytes += length;
            if (text !== blob(length, seed)) mismatches.push(k + ': ' + length + ' bytes');
          }
        };
        await Promise.all(Array.from({ length: 6 }, worker));
        await unlisten();
        return { mismatches: mismatches.slice(0, 10), events: seen.length, emitted, bytes };`,
      [round + 1, Math.ceil(BLOB_CALLS / ROUNDS)]);
      assert.ok(blobs.value, `round ${round}: ${blobs.error}`);
      assert.deepEqual(blobs.value.mismatches, [], `round ${round}`);
      assert.equal(blobs.value.events, blobs.value.emitted, `round ${round}: every event delivered`);
      assert.equal(app.exitStatus(), null, `round ${round}: the window ended`);
      t.diagnostic(`round ${round}: quick calls ${quickDone - started} ms, ` +
        `${blobs.value.bytes} bytes of answers ${Date.now() - quickDone} ms`);
    }
    // Text the page sends is held to the same rules on the way in: a lone surrogate cannot be
    // written as UTF-8 and is refused with the parser's text.
    const lone = await app.call(`return await mq.invoke('get_settings', { probe: 'a\\ud800' }).catch((e) => e);`);
    assert.match(lone.value, /hex escape at line 1/);
  });
});
