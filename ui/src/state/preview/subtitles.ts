// Subtitle files under their rows. The renaming engine reports the subtitles of all rows in one
// list; each goes to the row whose video lies in the subtitle's own folder and whose file name the
// subtitle's name continues with "." or "_", the longest such name first, so «Season 1/01.en.srt»
// and «Season 2/01.en.srt» stay with their own episodes and «Name 2.en.srt» never goes to «Name»;
// a file the server lists as several episodes gives its subtitles to each of its rows. The
// subtitle then takes the row's proposed name, keeping what followed the video's name, the
// separator included: «Name_en.srt» and «Name.en.srt» are two files and stay two names.
import type { RenameOperation } from '../../ipc';
import { afterLastSeparator } from '../../naming/paths';
import type { ProposalRow, SubtitleOperation } from '../../proposals';
import { folderOf } from './mappings';

const LAST_EXTENSION = /\.[^.]*$/;
// What follows the video's name: a separator, the subtitle's tags («en», «pt-BR», «English»,
// «en.forced», «eng.sdh»: whatever stands there), and the extension.
const TAGS_AND_EXTENSION = /^([._])(.+)\.([a-zA-Z0-9]+)$/;
const EXTENSION_ONLY = /^(.+)\.([a-zA-Z0-9]+)$/;
const LEADING_DOTS = /^\.+/;
const TRAILING_DOTS = /\.+$/;

/** The name a row's subtitles are matched by: its video's file name without the extension. */
export function videoBaseName(row: Pick<ProposalRow, 'plexPath' | 'filePath'>): string {
  const name = afterLastSeparator(row.plexPath !== '' ? row.plexPath : row.filePath);
  return name.replace(LAST_EXTENSION, '');
}

/**
 * The subtitle's target, relative like the row's proposal: the proposal's folder and name, then
 * the separator and every tag that followed the video's name and the subtitle's extension, so no
 * two subtitles of one video meet on one name. A subtitle without an extension keeps its own name.
 */
export function subtitleTarget(subtitleName: string, baseName: string, proposed: string): string {
  const slash = proposed.lastIndexOf('/');
  const folder = slash < 0 ? null : proposed.slice(0, slash);
  const base = proposed.slice(slash + 1).replace(LAST_EXTENSION, '');
  let name = subtitleName;
  const tagged = TAGS_AND_EXTENSION.exec(subtitleName.slice(baseName.length));
  const tags = tagged === null ? '' : tagged[2].replace(LEADING_DOTS, '').replace(TRAILING_DOTS, '');
  if (tagged !== null && tags !== '') {
    name = `${base}${tagged[1]}${tags}.${tagged[3]}`;
  } else {
    const plain = EXTENSION_ONLY.exec(subtitleName);
    if (plain !== null) name = `${base}.${plain[2]}`;
  }
  return folder === null ? name : `${folder}/${name}`;
}

export interface SubtitleAttachment {
  /** The rows, each with its subtitle operations (a new object where it has any). */
  rows: ProposalRow[];
  /** Subtitles reported by the engine that no row took. */
  unattached: number;
}

/**
 * Hangs the reported subtitles under the rows. `videoFolder` tells where the renaming engine finds
 * a row's video (its local folder); lists of several look-ups are taken together and a subtitle
 * reported twice is attached once.
 */
export function attachSubtitles(
  rows: readonly ProposalRow[],
  lists: readonly (readonly RenameOperation[])[],
  videoFolder: (row: ProposalRow) => string,
): SubtitleAttachment {
  // base name -> indices of the rows that carry it, in row order
  const byBase = new Map<string, number[]>();
  const bases: string[] = new Array(rows.length);
  rows.forEach((row, i) => {
    const base = videoBaseName(row);
    bases[i] = base;
    if (base === '') return;
    const list = byBase.get(base);
    if (list) list.push(i);
    else byBase.set(base, [i]);
  });
  const paths = new Map<number, string>();
  const pathAt = (i: number) => {
    let p = paths.get(i);
    if (p === undefined) {
      p = videoFolder(rows[i]);
      paths.set(i, p);
    }
    return p;
  };
  const folderAt = (i: number) => folderOf(pathAt(i));

  const attached = new Map<number, SubtitleOperation[]>();
  const seen = new Set<string>();
  let unattached = 0;
  for (const list of lists) {
    for (const op of list) {
      if (typeof op?.original_path !== 'string' || seen.has(op.original_path)) continue;
      seen.add(op.original_path);
      const name = afterLastSeparator(op.original_path);
      const folder = folderOf(op.original_path);
      let owners: number[] = [];
      // Longest base name first: every "." or "_" of the name may end the video's name.
      for (let at = name.length - 1; at > 0 && owners.length === 0; at--) {
        if (name[at] !== '.' && name[at] !== '_') continue;
        const candidates = byBase.get(name.slice(0, at));
        if (!candidates) continue;
        const owner = candidates.find((i) => folderAt(i) === folder);
        // Every row of the video's own file (one file the server lists as several episodes), so
        // whichever row is sent takes the subtitle along; another video of the same name with
        // another extension is another file and gets none.
        if (owner !== undefined) owners = candidates.filter((i) => pathAt(i) === pathAt(owner));
      }
      if (owners.length === 0) {
        unattached++;
        continue;
      }
      for (const owner of owners) {
        const ops = attached.get(owner) ?? [];
        ops.push({
          originalPath: op.original_path,
          proposedPath: subtitleTarget(name, bases[owner], rows[owner].proposed),
          operationType: op.operation_type,
        });
        attached.set(owner, ops);
      }
    }
  }

  const out = rows.map((row, i) => {
    const ops = attached.get(i);
    if (ops) return { ...row, subtitleOperations: ops };
    if (row.subtitleOperations === undefined) return row;
    const { subtitleOperations: _dropped, ...rest } = row;
    return rest;
  });
  return { rows: out, unattached };
}
