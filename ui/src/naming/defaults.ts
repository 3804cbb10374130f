// The edition parsers a fresh settings object starts with. The settings store takes its default
// `movies.editions.parsers` from here, so edition detection and the store cannot drift apart.

export interface EditionParser {
  /** Stable key; edition detection selects its pattern rows by it. */
  id: string;
  /** The label the settings panel shows. */
  name: string;
  /** "content" or "technical"; an imported list may hold other values, which stay untouched. */
  category: string;
  enabled: boolean;
}

function parser(id: string, name: string, category: string, enabled: boolean): EditionParser {
  return Object.freeze({ id, name, category, enabled });
}

/** The 24 parsers in their fixed order: content editions on, technical editions off. */
export const DEFAULT_EDITION_PARSERS: readonly EditionParser[] = Object.freeze([
  parser('directors-cut', "Director's Cut", 'content', true),
  parser('extended', 'Extended Edition', 'content', true),
  parser('unrated', 'Unrated', 'content', true),
  parser('theatrical', 'Theatrical Cut', 'content', true),
  parser('remastered', 'Remastered', 'content', true),
  parser('special', 'Special Edition', 'content', true),
  parser('collectors', "Collector's Edition", 'content', true),
  parser('deluxe', 'Deluxe Edition', 'content', true),
  parser('anniversary', 'Anniversary Edition', 'content', true),
  parser('ultimate', 'Ultimate Edition', 'content', true),
  parser('diamond', 'Diamond Edition', 'content', true),
  parser('platinum', 'Platinum Edition', 'content', true),
  parser('gold', 'Gold Edition', 'content', true),
  parser('silver', 'Silver Edition', 'content', true),
  parser('steelbook', 'Steelbook Edition', 'content', true),
  parser('criterion', 'Criterion Collection', 'content', true),
  parser('imax', 'IMAX Edition', 'technical', false),
  parser('4k', '4K Edition', 'technical', false),
  parser('hdr', 'HDR Edition', 'technical', false),
  parser('atmos', 'Dolby Atmos Edition', 'technical', false),
  parser('bluray', 'Blu-ray Edition', 'technical', false),
  parser('dvd', 'DVD Edition', 'technical', false),
  parser('web', 'Web Edition', 'technical', false),
  parser('hdtv', 'HDTV Edition', 'technical', false),
]);
