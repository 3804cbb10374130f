// The template fields the reference panel lists, in the order it lists them. A "both" row is
// shown for every kind of item; `title:02` and `title:03` only show the padding syntax.

export type FieldKind = 'movies' | 'episodes' | 'music';

export interface TemplateField {
  name: string;
  description: string;
  example: string;
  availableIn: FieldKind | 'both';
}

function field(name: string, availableIn: TemplateField['availableIn'], description: string, example: string) {
  return Object.freeze({ name, availableIn, description, example });
}

export const TEMPLATE_FIELDS: readonly TemplateField[] = Object.freeze([
  field('title', 'both', 'The main title of the movie/episode', 'Lanternfall'),
  field('year', 'both', 'Release year (movies) or air year (episodes)', '2010'),
  field('ext', 'both', 'File extension (e.g., .mkv, .mp4)', '.mkv'),
  field(
    'edition',
    'movies',
    'Edition name (processed based on settings - use actual Plex tokens like {edition-extended})',
    '{edition-extended}',
  ),
  field('editionToken', 'movies', "The raw Plex edition token (e.g., '{edition-extended}')", '{edition-extended}'),
  field('editionTitle', 'movies', "Human-readable edition name (e.g., 'Extended Edition')", 'Extended Edition'),
  field('genre', 'movies', 'Primary genre of the movie', 'Sci-Fi'),
  field('rating', 'movies', 'Content rating (e.g., PG-13, R)', 'PG-13'),
  field('studio', 'movies', 'Production studio', 'Quayside Pictures'),
  field('director', 'movies', 'Director name', 'Mirelle Oakhart'),
  field('writer', 'movies', 'Writer name', 'Mirelle Oakhart'),
  field('country', 'movies', 'Country of origin', 'USA'),
  field('tagline', 'movies', 'Movie tagline', 'Every door opens twice'),
  field('summary', 'movies', 'Brief plot summary', 'A locksmith who opens forgotten doors...'),
  field('showTitle', 'episodes', 'The TV show title', 'Copperline'),
  field('season', 'episodes', 'Season number (can be formatted with padding)', '5'),
  field('episode', 'episodes', 'Episode number (can be formatted with padding)', '12'),
  field('grandparentTitle', 'episodes', 'Alternative show title field', 'Copperline'),
  field('parentTitle', 'episodes', 'Season title if available', 'Season 5'),
  field('parentIndex', 'episodes', 'Season number (alternative to season)', '5'),
  field('index', 'episodes', 'Episode number (alternative to episode)', '12'),
  field('artist', 'music', 'The artist name', 'The Brindlewicks'),
  field('album', 'music', 'The album name', 'Larchmere Lane'),
  field('track', 'music', 'The track title', 'Paper Lanterns'),
  field('trackNumber', 'music', 'Track number (can be formatted with padding)', '1'),
  field('disc', 'music', 'Disc number (for multi-disc albums)', '1'),
  field('year', 'music', 'Release year of the track/album', '1969'),
  field('genre', 'music', 'Music genre', 'Rock'),
  field('title:02', 'both', 'Pad numbers with leading zeros (e.g., {season:02})', '05'),
  field('title:03', 'both', 'Pad numbers with 3 digits (e.g., {episode:03})', '012'),
  field('imdb', 'both', 'IMDB ID (extracted from Plex GUID)', 'tt0100001'),
  field('thetvdb', 'both', 'TVDB ID (extracted from Plex GUID)', '700001'),
  field('tmdb', 'both', 'TMDb ID (extracted from Plex GUID)', '800001'),
  field('ids', 'both', 'All available IDs combined (based on settings)', ' {imdb} {thetvdb}'),
]);

/** The kind of item whose fields a library of this type shows; movies for any other type. */
export function fieldKindOfLibrary(libraryType: string): FieldKind {
  return libraryType === 'show' ? 'episodes' : libraryType === 'artist' ? 'music' : 'movies';
}

/** The rows shown for the kind, in table order. */
export function fieldsFor(kind: FieldKind): TemplateField[] {
  return TEMPLATE_FIELDS.filter((f) => f.availableIn === 'both' || f.availableIn === kind);
}
