// How a path too long for its cell is shortened: what the current and proposed paths share gives
// way first, so what changes stays in view on both sides. Shared folders go first, whole, each run
// shown as one "…/" mark that reads as a cut, not as a name; then the words the two file names
// share at their start and at their end, behind a "…" mark of the same kind, the extension kept;
// only then, when the names differ, the folders that change, outermost first. A folder is never
// cut to a part of itself. White space is kept as it is: the names are shown exactly as they are
// (or will be) written.

export type PathPiece = { kind: 'cut' | 'folder' | 'name' | 'gap' | 'end'; text: string };

/** Where folders were left out. */
export const CUT_MARK = '…/';
/** Where words of a file name were left out. */
export const GAP_MARK = '…';

interface Split {
  /** Each folder with the separator after it. */
  folders: string[];
  name: string;
}

export function splitPath(path: string): Split {
  const folders: string[] = [];
  let start = 0;
  for (let i = 0; i < path.length; i++) {
    if (path[i] === '/' || path[i] === '\\') {
      folders.push(path.slice(start, i + 1));
      start = i + 1;
    }
  }
  return { folders, name: path.slice(start) };
}

// A folder as it compares with the other side's: the separator it ends with does not count.
function bare(folder: string): string {
  return folder.slice(0, -1);
}

/**
 * The positions of the folders of `mine` that `theirs` has too: those of the leading run the two
 * share, and those of the run they share just before the file name.
 */
function sharedFolders(mine: string[], theirs: string[]): Set<number> {
  const shared = new Set<number>();
  let lead = 0;
  while (lead < mine.length && lead < theirs.length && bare(mine[lead]) === bare(theirs[lead])) {
    shared.add(lead);
    lead++;
  }
  for (let back = 1; back <= Math.min(mine.length, theirs.length) - lead; back++) {
    const at = mine.length - back;
    if (bare(mine[at]) !== bare(theirs[theirs.length - back])) break;
    shared.add(at);
  }
  return shared;
}

// The end of a name that stays in view however it is cut: the extension, with a short tag before
// it (a subtitle's language).
const NAME_END = /(?:\.\p{L}{2,3})?\.[\p{L}\p{N}]{1,5}$/u;
// Words and the runs between them: a name is cut between them, never inside a word.
const TOKENS = /[\p{L}\p{N}]+|[^\p{L}\p{N}]+/gu;
const WORD = /^[\p{L}\p{N}]/u;
// A run of shared words shorter than this is not worth its mark.
const WORTH_CUTTING = 6;

/**
 * A file name in runs of words: those it shares with the other side's name, which may give way,
 * and those of its own, which never do here. The first run, when shared, gives way from its
 * start, the last from its end, each a word at a time; one between two runs of its own gives way
 * whole.
 */
interface NameParts {
  runs: { tokens: string[]; shared: boolean }[];
  end: string;
}

function bodyAndEnd(name: string): [string[], string] {
  const end = NAME_END.exec(name)?.[0] ?? '';
  return [name.slice(0, name.length - end.length).match(TOKENS) ?? [], end];
}

// Which of `mine` the other side has too, in the same order: a longest common run of tokens.
function sharedTokens(mine: string[], theirs: string[]): boolean[] {
  const n = mine.length;
  const m = theirs.length;
  const longest = Array.from({ length: n + 1 }, () => new Array<number>(m + 1).fill(0));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      longest[i][j] =
        mine[i] === theirs[j] ? longest[i + 1][j + 1] + 1 : Math.max(longest[i + 1][j], longest[i][j + 1]);
    }
  }
  const shared = new Array<boolean>(n).fill(false);
  for (let i = 0, j = 0; i < n && j < m;) {
    if (mine[i] === theirs[j]) {
      shared[i++] = true;
      j++;
    } else if (longest[i + 1][j] >= longest[i][j + 1]) i++;
    else j++;
  }
  return shared;
}

function nameParts(name: string, theirs: string | null): NameParts {
  const [body, end] = bodyAndEnd(name);
  const shared = theirs === null ? body.map(() => false) : sharedTokens(body, bodyAndEnd(theirs)[0]);
  const runs: NameParts['runs'] = [];
  body.forEach((token, i) => {
    const last = runs[runs.length - 1];
    if (last && last.shared === shared[i]) last.tokens.push(token);
    else runs.push({ tokens: [token], shared: shared[i] });
  });
  // Runs of a few letters, or of separators alone, stay: a mark would hide them for nothing.
  for (const run of runs) {
    if (run.shared && run.tokens.filter((t) => WORD.test(t)).join('').length < WORTH_CUTTING) run.shared = false;
  }
  const merged: NameParts['runs'] = [];
  for (const run of runs) {
    const last = merged[merged.length - 1];
    if (last && last.shared === run.shared) last.tokens.push(...run.tokens);
    else merged.push({ tokens: [...run.tokens], shared: run.shared });
  }
  return { runs: merged, end };
}

/** How much of a name's shared runs is left out. */
interface NameCut {
  parts: NameParts;
  /** Tokens left out from the start of the first run. */
  firstOut: number;
  /** Tokens kept of the last run. */
  lastKept: number;
  /** Runs between two of its own left out. */
  innerOut: Set<number>;
}

function nameText(cut: NameCut): PathPiece[] {
  const { runs, end } = cut.parts;
  const out: PathPiece[] = [];
  const gap = () => {
    if (out[out.length - 1]?.kind !== 'gap') out.push({ kind: 'gap', text: GAP_MARK });
  };
  const text = (tokens: string[]) => {
    const joined = tokens.join('');
    if (joined === '') return;
    const last = out[out.length - 1];
    if (last?.kind === 'name') last.text += joined;
    else out.push({ kind: 'name', text: joined });
  };
  runs.forEach((run, i) => {
    const last = i === runs.length - 1;
    if (!run.shared) {
      text(run.tokens);
    } else if (i === 0 && !last) {
      if (cut.firstOut > 0) gap();
      text(run.tokens.slice(cut.firstOut));
    } else if (last) {
      text(run.tokens.slice(0, cut.lastKept));
      if (cut.lastKept < run.tokens.length) gap();
    } else if (cut.innerOut.has(i)) {
      // The separators around the words left out stay: «S01E03E04 - … (Episodes 3-4)».
      const first = run.tokens.findIndex((t) => WORD.test(t));
      const after = run.tokens.length - [...run.tokens].reverse().findIndex((t) => WORD.test(t));
      text(run.tokens.slice(0, first));
      gap();
      text(run.tokens.slice(after));
    } else {
      text(run.tokens);
    }
  });
  if (end !== '') out.push({ kind: 'end', text: end });
  return out;
}

function pieces(split: Split, dropped: ReadonlySet<number>, name: NameCut | null): PathPiece[] {
  const out: PathPiece[] = [];
  split.folders.forEach((folder, i) => {
    const last = out[out.length - 1];
    if (dropped.has(i)) {
      if (last?.kind !== 'cut') out.push({ kind: 'cut', text: CUT_MARK });
    } else if (last?.kind === 'folder') {
      last.text += folder;
    } else {
      out.push({ kind: 'folder', text: folder });
    }
  });
  if (name === null) out.push({ kind: 'name', text: split.name });
  else out.push(...nameText(name));
  return out;
}

export interface CutPath {
  pieces: PathPiece[];
  /** The file name is the same on both sides. */
  nameShared: boolean;
}

/**
 * `path` shortened until `fits` says it fits, against `other` (the path on the other side of the
 * row, or null): first the folders they share, outermost first; then the words the file names
 * share, those at the start from the start, then those at the end from the end; then, unless the
 * file names are the same, the other folders, outermost first. A name that is cut at all shows
 * its extension apart from the rest ("end"), so a cell too narrow still for what is left cuts the
 * name's own text, never the extension.
 */
export function cutPath(path: string, other: string | null, fits: (pieces: PathPiece[]) => boolean): CutPath {
  const split = splitPath(path);
  const theirs = other === null ? null : splitPath(other);
  const nameShared = theirs !== null && theirs.name === split.name;
  const whole = pieces(split, new Set(), null);
  if (fits(whole)) return { pieces: whole, nameShared };

  const parts = nameParts(split.name, theirs?.name ?? null);
  const { runs } = parts;
  const lastRun = runs.length - 1;
  const name: NameCut = { parts, firstOut: 0, lastKept: runs[lastRun]?.tokens.length ?? 0, innerOut: new Set() };
  const dropped = new Set<number>();
  const steps: (() => void)[] = [];
  const shared = theirs === null ? new Set<number>() : sharedFolders(split.folders, theirs.folders);
  split.folders.forEach((_, i) => {
    if (shared.has(i)) steps.push(() => dropped.add(i));
  });
  // Cut between words only, so a word is either shown whole or left out.
  if (lastRun > 0 && runs[0].shared) {
    const first = runs[0].tokens;
    for (let out = 1; out <= first.length; out++) {
      if (out === first.length || WORD.test(first[out])) steps.push(() => (name.firstOut = out));
    }
  }
  for (let i = 1; i < lastRun; i++) {
    if (runs[i].shared) steps.push(() => name.innerOut.add(i));
  }
  if (lastRun >= 0 && runs[lastRun].shared) {
    const last = runs[lastRun].tokens;
    for (let kept = last.length - 1; kept >= 0; kept--) {
      if (kept === 0 || WORD.test(last[kept - 1])) steps.push(() => (name.lastKept = kept));
    }
  }
  if (!nameShared) {
    split.folders.forEach((_, i) => {
      if (!shared.has(i)) steps.push(() => dropped.add(i));
    });
  }
  let shown = pieces(split, dropped, name);
  for (const step of steps) {
    if (fits(shown)) break;
    step();
    shown = pieces(split, dropped, name);
  }
  return { pieces: shown, nameShared };
}
