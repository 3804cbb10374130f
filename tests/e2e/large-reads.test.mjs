// Reads that once brought the window down after a few repeats: a large settings document and a
// long episode list, read again and again, and a plain start on that document.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  App, appEnv, makeHome, sleep, startCopy, startXvfb, writeSettings,
} from './lib.mjs';
import { FakePlex, mediaLibrary } from './fake.mjs';

// A settings document of 700,000 bytes: one long template, as a user might paste by mistake.
function bigSettings(home) {
  writeSettings(home, { ui: { templates: { movie: '{title} '.repeat(87500) } }, pathMappings: [] });
}

describe('reads that once brought the window down', () => {
  let x, home, fake, app;

  before(async () => {
    x = await startXvfb();
    home = makeHome('reads');
    bigSettings(home);
    const fixture = mediaLibrary(path.join(home.root, 'media'));
    // A show of six seasons of thirteen episodes with long titles: an answer of over 100 KB.
    const show = { ratingKey: '900', title: 'Long Runner', year: 2001, seasons: [] };
    for (let s = 1; s <= 6; s++) {
      const episodes = [];
      for (let e = 1; e <= 13; e++) {
        episodes.push({
          ratingKey: `9${s}${String(e).padStart(2, '0')}`, index: e,
          title: `Episode ${e} of season ${s}: ` + 'a long and winding title '.repeat(40),
          file: path.join(home.root, 'media', 'TV', 'Long Runner', `Season ${s}`, `lr.s0${s}e${e}.mkv`),
        });
      }
      show.seasons.push({ index: s, episodes });
    }
    fixture.sections[1].shows.push(show);
    fake = await FakePlex.start(fixture, path.join(home.root, 'fake'));
    app = await App.start(appEnv(x.display, home), { name: 'reads' });
  });

  after(async () => {
    await app?.stop();
    fake?.stop();
    x?.stop();
  });

  it('reads a 700,000-byte settings document and a 78-episode show twenty times each', async () => {
    const r = await app.call(`
      const sizes = [], counts = [];
      for (let i = 0; i < 20; i++) {
        const doc = await mq.invoke('get_settings');
        sizes.push(doc.ui.templates.movie.length);
      }
      for (let i = 0; i < 20; i++) {
        const list = await mq.invoke('fetch_show_episodes', { server: args[0], showRatingKey: '900', token: 'e2e-token' });
        counts.push(list.MediaContainer.Metadata.length);
      }
      return { sizes: [...new Set(sizes)], counts: [...new Set(counts)], bytes: JSON.stringify(
        await mq.invoke('fetch_show_episodes', { server: args[0], showRatingKey: '900', token: 'e2e-token' })).length };`,
    [fake.base]);
    assert.ok(r.value, r.error);
    assert.deepEqual(r.value.sizes, [700000]);
    assert.deepEqual(r.value.counts, [78]);
    assert.ok(r.value.bytes > 100000, `the episode list is ${r.value.bytes} bytes`);
    assert.equal(app.exitStatus(), null);
  });
});

describe('a start on a large settings document without automation', () => {
  it('stays up for 30 seconds', async () => {
    const x = await startXvfb();
    const home = makeHome('bigstart');
    bigSettings(home);
    const copy = await startCopy(x.display, appEnv(x.display, home));
    let ended = null;
    copy.exited.then((r) => (ended = r));
    try {
      assert.ok(copy.window, `the window never showed: ${copy.stderr()}`);
      await sleep(30000);
      assert.equal(ended, null, `the window ended: ${JSON.stringify(ended)} ${copy.stderr()}`);
    } finally {
      copy.child.kill('SIGTERM');
      x.stop();
    }
  });
});
