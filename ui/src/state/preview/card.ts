// What the metadata card shows of a row's item and where it stands: the poster it asks the image
// proxy for, the summary's cut, the episode code, and whether it hangs below the hovered cell or
// stands above it.
import type { MediaItem } from '../../naming/items';

export interface CardAnchor {
  /** The horizontal centre of the hovered cell, in window coordinates. */
  x: number;
  /** 10 px above the cell's top edge. */
  y: number;
}

export type CardPlacement = 'below' | 'above';

export const SUMMARY_LIMIT = 150;

/** The image proxy's answer counts as a poster only in this form. */
export const POSTER_PREFIX = 'data:image/jpeg;base64,';

export function anchorOf(cell: { left: number; top: number; width: number }): CardAnchor {
  return { x: cell.left + cell.width / 2, y: cell.top - 10 };
}

/** The card's expected height: an episode's card is lower. */
export function cardHeight(item: MediaItem): number {
  return item.type === 'episode' ? 240 : 280;
}

/** Below the anchor when the card fits under it with 20 px to spare, else above it. */
export function cardPlacement(item: MediaItem, anchorY: number, windowHeight: number): CardPlacement {
  return windowHeight - anchorY - 20 >= cardHeight(item) ? 'below' : 'above';
}

/** The summary's first 150 characters and "..." when it is longer; characters are not split. */
export function cutSummary(summary: string): string {
  const chars = Array.from(summary);
  return chars.length > SUMMARY_LIMIT ? `${chars.slice(0, SUMMARY_LIMIT).join('')}...` : summary;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** "S01E05" when both numbers are there and neither is 0; null otherwise. */
export function episodeCode(season: number | undefined, episode: number | undefined): string | null {
  if (!season || !episode) return null;
  return `S${twoDigits(season)}E${twoDigits(episode)}`;
}

/** What the image proxy is asked for: the item's thumb, else its rating key's; null without either. */
export function posterPath(item: MediaItem): string | null {
  if (item.thumb) return item.thumb;
  if (item.ratingKey) return `/library/metadata/${item.ratingKey}/thumb/0`;
  return null;
}

export function isPoster(answer: unknown): answer is string {
  return typeof answer === 'string' && answer.startsWith(POSTER_PREFIX);
}

export function posterAlt(item: MediaItem): string {
  switch (item.type) {
    case 'movie':
      return `${item.title} poster`;
    case 'episode':
      return `${item.showTitle} poster`;
    case 'music':
      return `${item.artist} - ${item.album} poster`;
  }
}
