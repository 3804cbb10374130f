// How a path too long for its cell is shortened: whole folders give way, never a part of one, and
// each run of folders taken out is shown as one "…/" mark that reads as a cut, not as a name. The
// folders the current and proposed paths share go first, so the folder that changes stays on both
// sides; the file name stays whole unless it is the same on both sides, when the changing folder
// has the better claim to the room. White space is kept as it is: the names are shown exactly as
// they are (or will be) written.

export type PathPiece = { kind: 'cut' | 'folder' | 'name'; text: string };

export const CUT_MARK = '…/';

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

function pieces(split: Split, dropped: ReadonlySet<number>): PathPiece[] {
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
  out.push({ kind: 'name', text: split.name });
  return out;
}

export interface CutPath {
  pieces: PathPiece[];
  /** The file name is the same on both sides: it gives way before the folders left. */
  nameShared: boolean;
}

/**
 * `path` shortened until `fits` says it fits: first the folders it shares with `other` (the path
 * on the other side of the row, or null), outermost first, then, unless the file names are the
 * same, the others, outermost first. What is left may still not fit; the cell then cuts the end
 * of the file name.
 */
export function cutPath(path: string, other: string | null, fits: (pieces: PathPiece[]) => boolean): CutPath {
  const split = splitPath(path);
  const theirs = other === null ? null : splitPath(other);
  const nameShared = theirs !== null && theirs.name === split.name;
  const dropped = new Set<number>();
  let shown = pieces(split, dropped);
  if (split.folders.length === 0 || fits(shown)) return { pieces: shown, nameShared };
  const shared = theirs === null ? new Set<number>() : sharedFolders(split.folders, theirs.folders);
  const order = split.folders.map((_, i) => i).filter((i) => shared.has(i));
  if (!nameShared) order.push(...split.folders.map((_, i) => i).filter((i) => !shared.has(i)));
  for (const at of order) {
    dropped.add(at);
    shown = pieces(split, dropped);
    if (fits(shown)) break;
  }
  return { pieces: shown, nameShared };
}
