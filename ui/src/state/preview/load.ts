// The media items of one server answer, as the Preview computes its rows from them.
import type { ShowRecord } from '../flow';
import {
  buildEpisodeItems,
  buildMovieItems,
  buildMusicItems,
  collectionName,
  mediaKindOfLibrary,
  type MediaItem,
} from '../../naming/items';
import type { ProposalJob } from '../../proposals';

/** The entries of a content answer's `MediaContainer.Metadata`; none for any other answer. */
export function metadataEntries(answer: unknown): unknown[] {
  if (answer === null || typeof answer !== 'object') return [];
  const container = (answer as { MediaContainer?: unknown }).MediaContainer;
  if (container === null || typeof container !== 'object') return [];
  const list = (container as { Metadata?: unknown }).Metadata;
  return Array.isArray(list) ? list : [];
}

/** The show's title as the episode items take it; none when the record has no text title. */
export function showTitleOf(show: ShowRecord | null | undefined): string | null {
  const title = show?.title;
  return typeof title === 'string' ? title : null;
}

/**
 * One proposal job per media file of each entry, of the library's kind: movies with their
 * collection, episodes of the given show, music tracks. Every part and version of an item is a
 * job of its own, so no file of it is left without a row.
 */
export function jobsOf(entries: readonly unknown[], libraryType: string, show?: ShowRecord | null): ProposalJob[] {
  const kind = mediaKindOfLibrary(libraryType);
  const jobs: ProposalJob[] = [];
  for (const entry of entries) {
    switch (kind) {
      case 'movie': {
        const items = buildMovieItems(entry);
        const collection = items.length > 0 ? collectionName(entry) : '';
        for (const item of items) jobs.push({ item, collection });
        break;
      }
      case 'music':
        for (const item of buildMusicItems(entry)) jobs.push({ item });
        break;
      case 'episode':
        for (const item of buildEpisodeItems(entry, showTitleOf(show))) jobs.push({ item });
        break;
    }
  }
  return jobs;
}

export type { MediaItem };

/** How many entries make jobs between two turns of the event loop. */
export const ENTRIES_PER_SLICE = 2000;

/**
 * `jobsOf` for a long answer a slice at a time, giving the window its turn between slices so a
 * library of tens of thousands of items never holds it; null once `signal` is aborted.
 */
export async function jobsInSlices(
  entries: readonly unknown[],
  libraryType: string,
  show: ShowRecord | null | undefined,
  signal: AbortSignal,
): Promise<ProposalJob[] | null> {
  if (entries.length <= ENTRIES_PER_SLICE) return jobsOf(entries, libraryType, show);
  const jobs: ProposalJob[] = [];
  for (let start = 0; start < entries.length; start += ENTRIES_PER_SLICE) {
    if (start > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    if (signal.aborted) return null;
    for (const job of jobsOf(entries.slice(start, start + ENTRIES_PER_SLICE), libraryType, show)) jobs.push(job);
  }
  return jobs;
}
