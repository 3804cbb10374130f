// The proposal engine over 10,000 movie rows with backends that answer at once, against the
// bare template renderer naming the same rows, measured in the same run. Not a test:
//   node bench/ui/proposal_bench.mjs            (MQ_BENCH_RUNS=<n> for more rounds)
// Goal: the engine within 3 times the renderer, and under 2 s for the 10,000 rows.
import { performance } from 'node:perf_hooks';
import { loadUi } from './load.mjs';

const { render, renderByPasses, proposeAll, DEFAULT_EDITION_PARSERS } = await loadUi(`
  export { render, renderByPasses } from './src/naming/template';
  export { DEFAULT_EDITION_PARSERS } from './src/naming/defaults';
  export { proposeAll } from './src/proposals/batch';
`);

const ROWS = 10_000;
const ROUNDS = Number(process.env.MQ_BENCH_RUNS ?? 9);
const TEMPLATE = '{title}[ ({year})]{ext}';
const ROOT = '/media/movies';

// A library as it comes: most movies in a folder of their own, some in the root, a few with
// edition words, extras or disc images.
const items = Array.from({ length: ROWS }, (_, i) => {
  const title = `Lanternfall ${i}`;
  const year = i % 9 === 0 ? undefined : 1950 + (i % 70);
  const words = ['', '', '', '.Extended', '.Directors.Cut', '', '.Trailer', ''][i % 8];
  const ext = i % 50 === 0 ? '.iso' : i % 7 === 0 ? '.mp4' : '.mkv';
  const name = `lanternfall.${i}${words}${ext}`;
  const file = i % 5 === 0 ? `${ROOT}/${name}` : `${ROOT}/${title} (${year ?? 'x'})/${name}`;
  return {
    type: 'movie', ratingKey: String(i), file, plexPath: file, title, year, thumb: '',
    guid: i % 3 === 0 ? `plex://movie/${i}?imdb://tt${1000000 + i}` : '',
    edition: '', genre: 'Drama', rating: 'PG', studio: 'Quayside Pictures', director: 'Mirelle Oakhart',
    writer: '', country: 'USA', tagline: '', summary: '',
  };
});

const settings = {
  general: { encoding: { highlightNonLatin: true }, safety: { pathLengthCheck: true, reservedNamesCheck: true } },
  movies: {
    ownFolderPerMovie: true,
    editions: { mode: 'preserve', createFromFilenames: true, createMultipleTags: true, parsers: DEFAULT_EDITION_PARSERS },
    ids: 'preserve',
    specials: { moveExtras: true, markISO: true },
  },
  misc: { characterReplacement: { separators: '-', quotes: "'", wildcards: '-', brackets: '()', general: '-' } },
  manualFixes: [{ ratingKey: '42', mediaType: 'movie', overrides: { title: 'Lanternfall Redux' }, createdAt: 1 }],
};

// The backend's answers without its work: the file name as it came, the movie in the folder it
// lies in (or one named after it), looked up rather than worked out.
const folders = new Map(
  items.map((m) => {
    const below = m.file.slice(ROOT.length + 1).split('/').slice(0, -1);
    return [m.ratingKey, (below.length > 0 ? below.join('/') : m.title) + '/'];
  }),
);
// Like the page's own backend, it answers a group of names or movies in one call.
const backend = {
  sanitizeFilename: (name) => Promise.resolve(name),
  sanitizeFilenames: (names) => Promise.resolve(names),
  computeMovieDestinations: (request) =>
    Promise.resolve(
      request.items.map((item) => ({ rating_key: item.rating_key, proposed: folders.get(item.rating_key) + item.base_name })),
    ),
};
const jobs = items.map((item) => ({ item }));
const context = { template: TEMPLATE, settings, libraryRoots: [ROOT] };
const renderAll = (renderer = render) => {
  let n = 0;
  for (const m of items) n += renderer(TEMPLATE, { title: m.title, year: m.year ?? '', ext: '.mkv' }).length;
  return n;
};
const proposeEvery = async () => (await proposeAll(jobs, context, backend)).length;

const check = await proposeAll(jobs, context, backend);
if (check.length !== ROWS || check[1].proposed !== 'Lanternfall 1 (1951)/Lanternfall 1 (1951).mkv') {
  throw new Error(`unexpected row: ${JSON.stringify(check[1])}`);
}

let sink = 0;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const engine = [];
const bare = [];
const passes = [];
for (let round = -2; round < ROUNDS; round++) {
  // Alternate the two sides so both see the same machine state; the first rounds warm up.
  let start = performance.now();
  sink += await proposeEvery();
  const e = performance.now() - start;
  start = performance.now();
  sink += renderAll();
  const r = performance.now() - start;
  start = performance.now();
  sink += renderAll(renderByPasses);
  const p = performance.now() - start;
  if (round >= 0) {
    engine.push(e);
    bare.push(r);
    passes.push(p);
  }
}
const [e, r, p] = [median(engine), median(bare), median(passes)];
console.log(
  `${ROWS} movie rows: engine ${e.toFixed(1)} ms, bare renderer ${r.toFixed(1)} ms, ` +
    `ratio ${(e / r).toFixed(2)} (goal <= 3), median of ${ROUNDS}\n` +
    `  for reference: the renderer's rewrite passes alone (what rendered every name before templates ` +
    `were compiled) ${p.toFixed(1)} ms, ratio ${(e / p).toFixed(2)}`,
);
if (sink === 0) console.log('nothing computed');
