// The media items of one server answer, as the Preview computes its rows from them.
import type { ShowRecord } from '../flow';
import {
  buildEpisodeItem,
  buildMovieItem,
  buildMusicItem,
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
 * One proposal job per entry with a media file, of the library's kind: movies with their
 * collection, episodes of the given show with numbers from the file name, music tracks.
 */
export function jobsOf(entries: readonly unknown[], libraryType: string, show?: ShowRecord | null): ProposalJob[] {
  const kind = mediaKindOfLibrary(libraryType);
  const jobs: ProposalJob[] = [];
  for (const entry of entries) {
    switch (kind) {
      case 'movie': {
        const item = buildMovieItem(entry);
        if (item) jobs.push({ item, collection: collectionName(entry) });
        break;
      }
      case 'music': {
        const item = buildMusicItem(entry);
        if (item) jobs.push({ item });
        break;
      }
      case 'episode': {
        const item = buildEpisodeItem(entry, showTitleOf(show));
        if (item) jobs.push({ item });
        break;
      }
    }
  }
  return jobs;
}

export type { MediaItem };
