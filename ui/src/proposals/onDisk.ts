// Names as the library writes them on disk. A folder copied from another system may hold «è» as
// «e» and a combining accent (NFD) while proposals are in NFC: the two look the same, yet a
// batch moving files into the NFC name would make a second folder beside the first. A proposal
// therefore takes the on-disk form of every folder, and of the file itself, whose name differs
// from it only by normalisation.
import { rootRelativePath, underLibraryRoot } from '../naming/paths';
import { hasNonAscii, toNfc } from '../naming/text';

/**
 * The folders the loaded files lie in, below their library roots, by their names in NFC. Only
 * paths holding a non-ASCII character are kept: normalisation leaves ASCII alone.
 */
export class OnDiskFolders {
  // library root + "\0" + NFC of the folder path below it -> the folder path as on disk
  private readonly folders = new Map<string, string>();
  private pending: { items: readonly { item: { file: string } }[]; roots: readonly string[] } | null = null;

  /**
   * The folders of the files of these jobs, read when first asked for: a library of ASCII names
   * never needs them.
   */
  static of(items: readonly { item: { file: string } }[], roots: readonly string[]): OnDiskFolders {
    const folders = new OnDiskFolders();
    folders.pending = { items, roots };
    return folders;
  }

  add(file: string, roots: readonly string[]): void {
    if (!hasNonAscii(file)) return;
    const root = underLibraryRoot(file, roots);
    if (root === null) return;
    const pieces = rootRelativePath(file, roots).split('/');
    let disk = '';
    for (let i = 0; i < pieces.length - 1; i++) {
      disk = i === 0 ? pieces[0] : `${disk}/${pieces[i]}`;
      const key = `${root}\u0000${toNfc(disk)}`;
      if (!this.folders.has(key)) this.folders.set(key, disk);
    }
  }

  get(root: string, nfcFolder: string): string | undefined {
    if (this.pending !== null) {
      const { items, roots } = this.pending;
      this.pending = null;
      for (const { item } of items) this.add(item.file, roots);
    }
    return this.folders.get(`${root}\u0000${nfcFolder}`);
  }
}

/**
 * The proposal (relative to the file's library root) written as the disk writes it: the whole
 * path as the file's own when the two differ only by normalisation, else each leading folder in
 * the form of a folder that lies there already (the file's own folders, then those of `known`).
 */
export function inDiskForm(proposed: string, file: string, roots: readonly string[], known?: OnDiskFolders): string {
  if (!hasNonAscii(proposed)) return proposed;
  const root = underLibraryRoot(file, roots);
  if (root === null) return proposed;
  const current = rootRelativePath(file, roots);
  const wanted = toNfc(proposed);
  if (wanted === toNfc(current)) return current;

  const own = new OnDiskFolders();
  own.add(file, roots);
  const segments = proposed.split('/');
  let nfcFolder = '';
  let diskFolder: string | undefined;
  let reused = 0;
  for (let i = 0; i < segments.length - 1; i++) {
    nfcFolder = i === 0 ? toNfc(segments[0]) : `${nfcFolder}/${toNfc(segments[i])}`;
    const disk = own.get(root, nfcFolder) ?? known?.get(root, nfcFolder);
    if (disk === undefined) break;
    diskFolder = disk;
    reused = i + 1;
  }
  return diskFolder === undefined ? proposed : [diskFolder, ...segments.slice(reused)].join('/');
}
