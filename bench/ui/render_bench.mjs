// The page's template renderer over 10,000 names, against plain string concatenation that
// builds the same names from the same fields, measured in the same run. Not a test:
//   node bench/ui/render_bench.mjs            (MQ_BENCH_RUNS=<n> for more rounds)
import { performance } from 'node:perf_hooks';
import { loadUi } from './load.mjs';

const { render } = await loadUi("export { render } from './src/naming/template';");

const NAMES = 10_000;
const ROUNDS = Number(process.env.MQ_BENCH_RUNS ?? 15);

const movies = Array.from({ length: NAMES }, (_, i) => ({
  title: `Lanternfall ${i}`,
  year: i % 7 === 0 ? '' : 1950 + (i % 70),
  edition: i % 5 === 0 ? 'Extended' : '',
  ext: '.mkv',
}));
const episodes = Array.from({ length: NAMES }, (_, i) => ({
  showTitle: `Copperline ${i % 40}`,
  season: 1 + (i % 12),
  episode: 1 + (i % 30),
  title: `Harbour ${i}`,
  ext: '.mkv',
}));

function movieByHand(v) {
  const edition = v.edition ? ' - ' + v.edition : '';
  return v.title + (v.year !== '' ? ' (' + v.year + edition + ')' : edition) + v.ext;
}
function episodeByHand(v) {
  const two = (n) => String(n).padStart(2, '0');
  return `${v.showTitle} - S${two(v.season)}E${two(v.episode)} - ${v.title}${v.ext}`;
}

const cases = [
  ['movie', '{title}[ ({year}[ - {edition}])]{ext}', movies, movieByHand],
  ['episode', '{showTitle} - S{season:02}E{episode:02} - {title}{ext}', episodes, episodeByHand],
];

// Both sides must build the same names, or the ratio compares different work.
for (const [kind, template, rows, byHand] of cases) {
  rows.forEach((v, i) => {
    if (render(template, v) !== byHand(v)) {
      throw new Error(`${kind} row ${i}: ${render(template, v)} != ${byHand(v)}`);
    }
  });
}

let sink = 0;
function time(fn) {
  const start = performance.now();
  sink += fn();
  return performance.now() - start;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

for (const [kind, template, rows, byHand] of cases) {
  const rendered = [];
  const concatenated = [];
  for (let round = -3; round < ROUNDS; round++) {
    // Alternate the two sides so both see the same machine state; the first rounds warm up.
    const a = time(() => rows.reduce((n, v) => n + render(template, v).length, 0));
    const b = time(() => rows.reduce((n, v) => n + byHand(v).length, 0));
    if (round >= 0) {
      rendered.push(a);
      concatenated.push(b);
    }
  }
  const [r, c] = [median(rendered), median(concatenated)];
  console.log(
    `${NAMES} ${kind} names "${template}": render ${r.toFixed(2)} ms, ` +
      `concatenation ${c.toFixed(2)} ms, ratio ${(r / c).toFixed(1)} (median of ${ROUNDS})`,
  );
}
if (sink === 0) console.log('nothing rendered');
