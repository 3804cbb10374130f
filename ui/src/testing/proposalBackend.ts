// A backend for the proposal engine's tests that answers the two quick commands in the page's
// own process, the way the renaming engine answers them, and records every call.
import type {
  CharacterReplacement,
  MovieDestinationRequest,
  MovieDestinationResponseItem,
  ProposalBackend,
} from '../proposals/types';

const RESERVED = new Set([
  'CON',
  'PRN',
  'AUX',
  'NUL',
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9].flatMap((n) => [`COM${n}`, `LPT${n}`]),
]);

function choice(value: string, table: Record<string, string>): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, value) ? table[value] : undefined;
}

/** The backend's file-name sanitiser. */
export function sanitizeLikeBackend(name: string, c: CharacterReplacement): string {
  const rules = new Map<string, string | undefined>([
    [':', choice(c.separators, { '-': '-', _: '_', remove: '' })],
    ['"', choice(c.quotes, { "'": "'", '`': '`', remove: '' })],
    ['*', choice(c.wildcards, { '-': '-', remove: '' })],
    ['?', choice(c.wildcards, { '-': '-', remove: '' })],
    ['<', choice(c.brackets, { '()': '(', '[]': '[', remove: '' })],
    ['>', choice(c.brackets, { '()': ')', '[]': ']', remove: '' })],
    ['\\', choice(c.general, { _: '_', '-': '-', remove: '' })],
    ['/', choice(c.general, { _: '_', '-': '-', remove: '' })],
    ['|', choice(c.general, { _: '_', '-': '-', remove: '' })],
  ]);
  let out = '';
  for (const ch of name) {
    const code = ch.charCodeAt(0);
    if ((code < 32 && ch !== '\t' && ch !== '\n' && ch !== '\r') || code === 127) continue;
    out += rules.get(ch) ?? ch;
  }
  let end = out.length;
  while (end > 0 && (out[end - 1] === '.' || out[end - 1] === ' ')) end--;
  out = out.slice(0, end);
  return RESERVED.has(out.replaceAll('.', '').toUpperCase()) ? out + '_file' : out;
}

function slashes(path: string): string {
  return path.replaceAll('\\', '/');
}

// Each forbidden character becomes a space, unless white space already stands beside it; with
// white space before it, the white space after it goes too.
function safeFolderName(title: string): string {
  let out = '';
  for (let i = 0; i < title.length; i++) {
    if (!'"*/:<>?\\|'.includes(title[i])) out += title[i];
    else if (/\s$/.test(out)) i += /^\s*/.exec(title.slice(i + 1))![0].length;
    else if (!/^\s/.test(title.slice(i + 1))) out += ' ';
  }
  return out.trim();
}

/**
 * The backend's movie placement: below the longest root the file lies under (at a folder
 * boundary) the file's folders stay; a movie directly in its root gets a folder named after its
 * title unless `ownFolderPerMovie` is false; a movie under no root gets "".
 */
export function placeLikeBackend(request: MovieDestinationRequest): MovieDestinationResponseItem[] {
  const settings = request.settings as unknown;
  if (settings === null || typeof settings !== 'object' || !('movies' in settings)) {
    throw 'Missing movie settings';
  }
  const movies = (settings as { movies: unknown }).movies;
  const ownFolder =
    movies === null ||
    typeof movies !== 'object' ||
    (movies as { ownFolderPerMovie?: unknown }).ownFolderPerMovie !== false;
  for (const item of request.items) {
    const year = item.year as unknown;
    if (year !== null && year !== undefined && !(Number.isInteger(year) && Math.abs(year as number) < 2 ** 31)) {
      throw (
        'invalid args `request` for command `compute_movie_destinations`: ' +
        `invalid value: integer \`${String(year)}\`, expected i32`
      );
    }
  }
  const roots = request.library_roots.map((r) => slashes(r).replace(/\/+$/, '')).filter((r) => r !== '');
  return request.items.map((item) => {
    const path = slashes(item.original_path);
    const root = roots
      .filter((r) => path.startsWith(r + '/'))
      .reduce<string | null>((best, r) => (best === null || r.length > best.length ? r : best), null);
    if (root === null) return { rating_key: item.rating_key, proposed: '' };
    const pieces = path
      .slice(root.length)
      .split('/')
      .filter((p) => p !== '');
    let proposed = item.base_name;
    if (pieces.length >= 2) {
      proposed = pieces.slice(0, -1).join('/') + '/' + item.base_name;
    } else if (ownFolder) {
      const folder = safeFolderName(item.title);
      if (folder !== '' && folder !== '.' && folder !== '..') proposed = folder + '/' + item.base_name;
    }
    return { rating_key: item.rating_key, proposed };
  });
}

export type BackendCall =
  | { cmd: 'sanitize_filename_cmd'; filename: string; settings: CharacterReplacement }
  | { cmd: 'sanitize_filenames_cmd'; filenames: string[]; settings: CharacterReplacement }
  | { cmd: 'compute_movie_destinations'; request: MovieDestinationRequest };

export interface StubBackend extends ProposalBackend {
  calls: BackendCall[];
}

/**
 * A backend answering like the real one; either command can be replaced. A thrown text becomes
 * the rejection, as the command channel delivers it.
 */
export function stubBackend(
  overrides: {
    sanitize?: (filename: string, settings: CharacterReplacement) => string | Promise<string>;
    place?: (request: MovieDestinationRequest) => unknown;
  } = {},
): StubBackend {
  const calls: BackendCall[] = [];
  const answer = <T>(fn: () => T | Promise<T>): Promise<T> => {
    try {
      return Promise.resolve(fn());
    } catch (err) {
      return Promise.reject(err);
    }
  };
  return {
    calls,
    sanitizeFilename(filename, settings) {
      calls.push({ cmd: 'sanitize_filename_cmd', filename, settings });
      return answer(() => (overrides.sanitize ?? sanitizeLikeBackend)(filename, settings));
    },
    computeMovieDestinations(request) {
      calls.push({ cmd: 'compute_movie_destinations', request: structuredClone(request) });
      return answer(() => (overrides.place ?? placeLikeBackend)(request) as MovieDestinationResponseItem[]);
    },
  };
}

/**
 * A backend that also answers a whole group of names at once, as the page's own backend does;
 * `sanitizeMany` replaces that answer.
 */
export function groupedBackend(
  overrides: Parameters<typeof stubBackend>[0] & {
    sanitizeMany?: (filenames: string[], settings: CharacterReplacement) => unknown;
  } = {},
): StubBackend & Required<Pick<ProposalBackend, 'sanitizeFilenames'>> {
  const backend = stubBackend(overrides);
  return Object.assign(backend, {
    sanitizeFilenames(filenames: string[], settings: CharacterReplacement): Promise<string[]> {
      backend.calls.push({ cmd: 'sanitize_filenames_cmd', filenames: [...filenames], settings });
      try {
        const many = overrides.sanitizeMany;
        const sanitise = overrides.sanitize ?? sanitizeLikeBackend;
        return Promise.resolve(
          many
            ? (many(filenames, settings) as string[])
            : Promise.all(filenames.map((name) => sanitise(name, settings))),
        );
      } catch (err) {
        return Promise.reject(err);
      }
    },
  });
}
