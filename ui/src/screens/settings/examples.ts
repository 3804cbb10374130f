// The live example panels of the General and Misc tabs: fixed samples, and what the current
// working copy would do with each. Computed in the page, without asking the backend.
import { pathLength } from '../../naming/paths';
import { RESERVED_NAMES } from '../../proposals/checks';
import type { UiSettings } from '../../state/settings';

export type Tone = 'good' | 'warning' | 'error';

export interface ExampleResult {
  text: string;
  tone: Tone;
}

// Every result names its own severity; anything else (an empty result included) is green.
function result(text: string): ExampleResult {
  const tone: Tone = text.includes('ERROR') ? 'error' : text.includes('WARNING') ? 'warning' : 'good';
  return { text, tone };
}

const on = (value: unknown) => value === true;

export const SAFETY_SAMPLES = [
  'Very long movie title that exceeds path limits',
  'CON.txt (Windows reserved name)',
  'Movie with ñáéíóú characters',
  'File with overwrite conflict',
] as const;

const LONG_NAME =
  'A Very Long Movie Title That Definitely Exceeds The Two Hundred Character Limit And Should Trigger A Warning Or Block.mkv';
const RESERVED_SAMPLE = 'CON.txt';

// A device name followed by a dot, in any letter case.
function startsWithReservedName(text: string): boolean {
  const dot = text.indexOf('.');
  return dot > 0 && RESERVED_NAMES.has(text.slice(0, dot).toUpperCase());
}

export function safetyResults(settings: UiSettings): ExampleResult[] {
  const general = settings.general;
  const length = pathLength(LONG_NAME);
  const pathCheck = !on(general.safety.pathLengthCheck)
    ? '🟩 GOOD'
    : length > 255
      ? '🟥 ERROR (>255 chars)'
      : length > 200
        ? '🟨 WARNING (>200 chars)'
        : '🟩 GOOD';
  const reserved =
    on(general.safety.reservedNamesCheck) && startsWithReservedName(RESERVED_SAMPLE)
      ? '🟥 ERROR (reserved name)'
      : '🟩 GOOD';
  const mode = general.encoding.mode as unknown;
  const unicode =
    mode === 'ascii'
      ? '🟥 ERROR (non-ASCII)'
      : mode === 'transliterate'
        ? '🟨 WARNING (transliterated)'
        : '🟩 GOOD (Unicode kept)';
  const conflictHandling = general.conflictHandling as unknown;
  const conflict =
    conflictHandling === 'skip'
      ? '⏭️ WARNING (skipped)'
      : conflictHandling === 'overwrite'
        ? '🔄 WARNING (overwritten)'
        : '🔢 WARNING (renamed)';
  return [result(pathCheck), result(reserved), result(unicode), result(conflict)];
}

export const FILE_SAMPLES = [
  { file: 'Movie.Not.In.Plex.mkv', type: 'Unmatched video' },
  { file: 'movie.nfo', type: 'Metadata file' },
  { file: 'poster.jpg', type: 'Image file' },
  { file: 'CON.txt', type: 'Reserved name' },
] as const;

const UNMATCHED: Record<string, string> = {
  leave: '✅ Left in place',
  move_unmatched: '📁 WARNING (moved)',
  move_extras: '📁 WARNING (moved)',
  delete: '🗑️ WARNING (deleted)',
};

const NON_MEDIA: Record<string, string> = {
  skip: '⏭️ WARNING (skipped)',
  move_extras: '📁 WARNING (moved)',
  delete: '🗑️ WARNING (deleted)',
};

// A value outside the choices (an imported typo, say) has no result of its own.
function choice(table: Record<string, string>, value: unknown): string {
  return typeof value === 'string' && Object.hasOwn(table, value) ? table[value] : '';
}

export function fileHandlingResults(settings: UiSettings): ExampleResult[] {
  const misc = settings.misc;
  const nonMedia = choice(NON_MEDIA, misc.nonMediaHandling);
  return [
    result(choice(UNMATCHED, misc.unmatchedHandling)),
    result(nonMedia),
    result(nonMedia),
    result(on(misc.warnings.reservedNames) ? '🟥 ERROR (reserved)' : '✅ GOOD (processed)'),
  ];
}
