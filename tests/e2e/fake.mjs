// The fake media server (tests/fakes, run as its own process) and the media tree it describes.
// A test builds a tree of real files, writes a fixture whose items point at them, and reads and
// scripts the server over its control endpoints.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const FAKE_PLEX = process.env.MQ_FAKE_PLEX;

export class FakePlex {
  // Starts the fake with `fixture` (written to `dir`), resolves once it listens.
  static async start(fixture, dir) {
    fs.mkdirSync(dir, { recursive: true });
    const fake = new FakePlex();
    fake.fixtureFile = path.join(dir, 'fake-plex.json');
    fake.caFile = path.join(dir, 'fake-plex-ca.pem');
    fs.writeFileSync(fake.fixtureFile, JSON.stringify(fixture, null, 2));
    // Its standard input stays open for as long as this process lives: the fake never outlives us.
    fake.proc = spawn(FAKE_PLEX, [fake.fixtureFile, '--ca-out', fake.caFile, '--exit-on-stdin-eof'], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const ready = await new Promise((resolve, reject) => {
      let text = '';
      fake.proc.stdout.on('data', (d) => {
        text += d;
        const nl = text.indexOf('\n');
        if (nl >= 0) resolve(JSON.parse(text.slice(0, nl)));
      });
      fake.proc.on('exit', (code) => reject(new Error(`fake_plex exited with ${code}`)));
    });
    Object.assign(fake, ready);
    return fake;
  }

  async control(method, what, body) {
    const res = await fetch(`${this.base}/__fake/${what}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`fake ${method} ${what}: ${res.status} ${await res.text()}`);
    return res.json();
  }

  // Rules: {method, path (or a prefix ending in "*"), query, status, body, delayMs, times, ...}.
  script(rules) {
    return this.control('POST', 'script', rules);
  }

  clearScript() {
    return this.control('DELETE', 'script');
  }

  requests() {
    return this.control('GET', 'requests');
  }

  clearRequests() {
    return this.control('DELETE', 'requests');
  }

  replaceFixture(fixture) {
    return this.control('POST', 'fixture', fixture);
  }

  stop() {
    this.proc.stdin.end();
    this.proc.kill('SIGTERM');
  }
}

// A small library of real files under `root`: films, a show with two seasons, an album; and the
// fixture that serves it. Files hold a few bytes each; names are what the renaming cares about.
export function mediaLibrary(root, extra = {}) {
  const films = path.join(root, 'Films');
  const tv = path.join(root, 'TV');
  const music = path.join(root, 'Music');
  const file = (...parts) => {
    const p = path.join(...parts);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, 'media\n');
    return p;
  };
  return {
    name: 'Fake Plex',
    machineIdentifier: 'fake-machine-1',
    tokens: ['e2e-token'],
    sections: [
      {
        key: '1', type: 'movie', title: 'Films', roots: [films],
        items: [
          { ratingKey: '101', title: 'Lanternfall', year: 2010, thumb: '/library/metadata/101/thumb/1',
            guid: 'plex://movie/lanternfall', file: file(films, 'Lanternfall.2010.Unrated.mkv'), collections: ['Lights'] },
          { ratingKey: '102', title: 'Quiet Harbour', year: 1999, thumb: '/library/metadata/102/thumb/1',
            file: file(films, 'Quiet Harbour (1999)', 'quiet.harbour.1999.mkv') },
        ],
      },
      {
        key: '2', type: 'show', title: 'TV', roots: [tv],
        shows: [
          { ratingKey: '201', title: 'Harbour Lights', year: 2019, thumb: '/library/metadata/201/thumb/1',
            seasons: [
              { index: 1, episodes: [
                { ratingKey: '2011', index: 1, title: 'Pilot', file: file(tv, 'Harbour Lights', 'hl.s01e01.mkv') },
                { ratingKey: '2012', index: 2, title: 'Tides', file: file(tv, 'Harbour Lights', 'hl.s01e02.mkv') },
              ] },
              { index: 2, episodes: [
                { ratingKey: '2021', index: 1, title: 'Return', file: file(tv, 'Harbour Lights', 'Season 2', 'hl.s02e01.mkv') },
              ] },
            ] },
        ],
      },
      {
        key: '3', type: 'artist', title: 'Music', roots: [music],
        artists: [
          { ratingKey: '301', title: 'The Foxes', albums: [
            { ratingKey: '3011', title: 'First Light', year: 2001, tracks: [
              { ratingKey: '30111', index: 1, title: 'Dawn', file: file(music, 'foxes', '01 dawn.flac') },
            ] },
          ] },
        ],
      },
    ],
    account: { pinId: 4242, code: 'E2E1', token: 'e2e-token', pollsBeforeAuthorized: 1 },
    ...extra,
  };
}
