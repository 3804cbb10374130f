// The proposal engine's per-row commands through the real window: 400 concurrent calls of
// sanitize_filename_cmd and of compute_movie_destinations, each as a ratio against 400 concurrent
// calls of get_logs_directory_path made in the same window in the same round (goal <= 1.5).
// Two control rows send get_logs_directory_path the same arguments as each command (it ignores
// them): what is left between a command and its control is the command's own work, the rest is
// the cost of carrying its arguments from the page.
//   bench/shell/run.sh <build-dir> quick_commands.mjs      (build marquill first)
import path from 'node:path';

const build = process.argv[2];
process.env.MARQUILL_BIN = path.join(build, 'marquill');
const { App, appEnv, makeHome, startXvfb } = await import('../../tests/e2e/lib.mjs');

const CALLS = 400;
const ROUNDS = Number(process.env.MQ_BENCH_ROUNDS ?? 15);

// The user's settings as the page holds them; each call carries only the part the page sends.
const parsers = Array.from({ length: 24 }, (_, i) => ({
  id: `parser_${i}`, name: `Edition parser ${i}`, category: i % 2 ? 'content' : 'technical', enabled: i % 3 !== 0,
}));
const uiSettings = {
  general: { authPersistence: 'secure', theme: 'system', language: 'en', pageSize: 50,
    subtitles: { convertToUtf8: false, backupBeforeConversion: true, skipUncertainEncoding: true } },
  movies: {
    collections: { enabled: true, mode: 'always', naming: 'original' },
    chronologicalPrefix: 'none', folderStructure: 'none', alphaArticleHandling: 'ignore',
    folderStructureBehavior: 'intelligent', ownFolderPerMovie: true,
    editions: { mode: 'preserve', createFromFilenames: true, createMultipleTags: true, parsers },
    ids: 'preserve', specials: { moveExtras: true, markISO: true },
    subtitles: { forcedSdhHandling: 'preserve', unknownSubtitleHandling: 'preserve' },
  },
  tv: { seasonFolders: true, treatMiniSeriesAsTv: true, detectCuts: true, detectOVAsSeason00: true,
    normalizeMultiEpisode: true, warnEpisodeCountMismatch: true, ids: 'preserve',
    specials: { moveExtras: true, markISO: true },
    subtitles: { flattenPerEpisodeSubfolders: true, handleNonMatchingNames: true, multiSubHandling: 'preserve' } },
  music: { formatAAT: true, discSubfolders: true, normalizeTrackNumbers: true },
  misc: { unmatchedHandling: 'leave', nonMediaHandling: 'skip',
    warnings: { pathLength: true, reservedNames: true, nonMediaDetection: true },
    characterReplacement: { separators: '-', quotes: "'", wildcards: '-', brackets: '()', general: '-' } },
  templates: { movie: '{title}[ ({year})]{ext}',
    episode: '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
    music: '{artist}/{album}/{trackNumber:02} - {track}{ext}' },
  manualFixes: [],
};

// Runs in the page: builds the arguments first, then times each batch of concurrent calls; the
// order of the batches turns every round so none always runs first.
const ROUND = `
  const [n, round, ui] = args;
  const batches = {
    baseline: ['get_logs_directory_path', Array.from({ length: n }, () => ({}))],
    sanitize: ['sanitize_filename_cmd', Array.from({ length: n }, (_, i) => ({
      filename: 'Movie ' + i + ': The "Return" <Part ' + (i % 3) + '>? (20' + (10 + i % 15) + ').mkv',
      settings: ui.misc.characterReplacement }))],
    // Placement reads only whether each movie gets a folder of its own, and that is all the page
    // sends of the settings with it.
    placement: ['compute_movie_destinations', Array.from({ length: n }, (_, i) => ({ request: {
      settings: { movies: { ownFolderPerMovie: ui.movies.ownFolderPerMovie } }, library_roots: ['/media/Movies', '/media/Movies 4K'],
      items: [{ rating_key: String(1000 + i),
        original_path: i % 4 ? '/media/Movies/Movie ' + i + ' (2001)/movie.' + i + '.mkv'
                             : '/media/Movies 4K/movie.' + i + '.mkv',
        base_name: 'Movie ' + i + ' (2001).mkv', title: 'Movie ' + i + ': Return?', year: 2001 }] } }))],
  };
  batches.sanitize_args = ['get_logs_directory_path', batches.sanitize[1]];
  batches.placement_args = ['get_logs_directory_path', batches.placement[1]];
  const names = ['baseline', 'sanitize', 'placement', 'sanitize_args', 'placement_args'];
  const order = names.slice(round % 5).concat(names.slice(0, round % 5));
  const out = {};
  for (const name of order) {
    const [cmd, list] = batches[name];
    const t = performance.now();
    const answers = await Promise.all(list.map((a) => mq.invoke(cmd, a)));
    out[name] = performance.now() - t;
    if (name === 'sanitize') out.sample_sanitize = answers[1];
    if (name === 'placement') out.sample_placement = [answers[0], answers[1]];
  }
  return out;`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const x = await startXvfb();
try {
  const home = makeHome('bench-quick');
  const env = appEnv(x.display, home);
  delete env.MARQUILL_TEST_COMMANDS;
  const session = await App.start({ ...env }, { name: 'bench-quick' });
  const rounds = [];
  try {
    // One warm-up round, not counted.
    for (let round = -1; round < ROUNDS; round++) {
      const r = await session.call(ROUND, [CALLS, round + 3, uiSettings]);
      if (!r.value) throw new Error(`round failed: ${r.error}`);
      if (round >= 0) rounds.push(r.value);
    }
  } finally {
    await session.stop();
  }
  const last = rounds[rounds.length - 1];
  console.log(`sample answers: ${JSON.stringify(last.sample_sanitize)} ${JSON.stringify(last.sample_placement)}`);
  const base = median(rounds.map((r) => r.baseline));
  console.log(`${CALLS} concurrent get_logs_directory_path (baseline): ${base.toFixed(1)} ms (median of ${ROUNDS})`);
  const rows = [
    ['sanitize', 'sanitize_filename_cmd', ' (goal <= 1.5)'],
    ['sanitize_args', 'get_logs_directory_path with its arguments (control)', ''],
    ['placement', 'compute_movie_destinations', ' (goal <= 1.5)'],
    ['placement_args', 'get_logs_directory_path with its arguments (control)', ''],
  ];
  for (const [name, what, goal] of rows) {
    const ours = median(rounds.map((r) => r[name]));
    const ratios = rounds.map((r) => r[name] / r.baseline);
    console.log(`${CALLS} concurrent ${what}: ${ours.toFixed(1)} ms, ratio ${(ours / base).toFixed(3)}` +
      ` (median of per-round ratios ${median(ratios).toFixed(3)})${goal}`);
  }
} finally {
  x.stop();
}
