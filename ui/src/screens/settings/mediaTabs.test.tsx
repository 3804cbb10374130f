import type { ComponentType } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectEdition } from '../../naming/edition';
import { DEFAULT_EDITION_PARSERS, DEFAULT_SETTINGS, type EditionParser, type UiSettings } from '../../state/settings';
import { click, key, mount } from '../../testing/mount';
import { defaultsWith } from '../../testing/settings';
import { DISCARD_QUESTION } from './EditionParserPanel';
import { MoviesTab } from './MoviesTab';
import { MusicTab } from './MusicTab';
import { withMember, type SettingsGroup, type TabProps } from './tabs';
import { TvTab } from './TvTab';

type Update = [SettingsGroup, unknown];

let questions: string[];
let answer: boolean;
beforeEach(() => {
  questions = [];
  answer = true;
  window.confirm = (m?: string) => {
    questions.push(String(m));
    return answer;
  };
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

// The tab fed with `settings`; every group update is recorded and shown again, as the overlay's
// working copy does.
function showTab(Tab: ComponentType<TabProps>, settings: UiSettings = DEFAULT_SETTINGS) {
  const updates: Update[] = [];
  let current = settings;
  const draw = () => (
    <Tab
      settings={current}
      onGroup={(group, value) => {
        updates.push([group, value]);
        current = { ...current, [group]: value };
        view.rerender(draw());
      }}
    />
  );
  const view = mount(draw());
  return { root: view.container, updates, current: () => current };
}

const q = (root: ParentNode, css: string) => root.querySelector(css) as HTMLElement;
const all = (root: ParentNode, css: string) => [...root.querySelectorAll(css)] as HTMLElement[];
const textsOf = (root: ParentNode, css: string) => all(root, css).map((e) => e.textContent);
const switchNamed = (root: ParentNode, name: string) => q(root, `[role=switch][aria-label="${name}"]`);
const optionNamed = (root: ParentNode, group: string, label: string) =>
  all(root, `[role=radiogroup][aria-label="${group}"] [role=radio]`).find((o) => o.textContent === label)!;
const results = (root: ParentNode, section: string) => {
  const found = all(root, '.settings-section').find((s) => q(s, '.settings-section-title').textContent === section)!;
  return textsOf(found, '.settings-example-result');
};

describe('the Movies tab', () => {
  it('shows every section, row, option and preview in order with its text', () => {
    const { root } = showTab(MoviesTab);
    expect(textsOf(root, '.settings-section-title')).toEqual([
      'Collections',
      'Collections Preview',
      'Folders & Ordering',
      'Folder Structure Preview',
      'Editions & Versions',
      'Editions Preview',
      'Subtitles',
    ]);
    expect(textsOf(root, '.settings-label')).toEqual([
      'Enable collections',
      'Mode',
      'Naming style',
      'Chronological prefix',
      'Folder structure',
      'Alphabetical article handling',
      'Folder structure behavior',
      'Put every movie in its own folder',
      'Edition handling',
      'Create editions from file names',
      'Create multiple edition tags (if applicable)',
      'Configure edition parsers',
      'Special cases',
      'Include IDs in filenames',
      'Forced/SDH handling',
      'Unknown subtitle handling',
    ]);
    expect(
      all(root, '[role=radiogroup]').map((g) => [g.getAttribute('aria-label'), ...textsOf(g, '[role=radio]')]),
    ).toEqual([
      ['Mode', 'Always', 'Only if 2+'],
      ['Naming style', 'Original', 'Prefix _', "Prefix 'Collection - '", "Suffix '(Collection)'"],
      ['Chronological prefix', 'None', 'By year', 'By collection order'],
      ['Folder structure', 'None', 'Alphabetical', 'Alphabet ranges', 'By Genre', 'By Year/Decade'],
      ['Alphabetical article handling', 'Ignore (The Mirrorfield → M)', 'Include (The Mirrorfield → T)'],
      [
        'Folder structure behavior',
        'Intelligent (preserve good existing structure)',
        'Reorganize all (apply settings to everything)',
        'Preserve existing (never change folder structure)',
      ],
      [
        'Edition handling',
        'Preserve Plex tokens ({edition-extended})',
        'Expand to human-readable (- Extended Edition)',
        'Keep both (- Extended Edition {edition-extended})',
        'None',
      ],
      ['Include IDs in filenames', 'None', 'Keep unchanged', 'Always add'],
      ['Forced/SDH handling', 'Preserve', 'Normalize to .forced', 'Strip .sdh'],
      ['Unknown subtitle handling', 'Preserve', 'Append .unk'],
    ]);
    expect(textsOf(root, '[role=radio][aria-checked=true]')).toEqual([
      'Always',
      'Original',
      'None',
      'None',
      'Ignore (The Mirrorfield → M)',
      'Intelligent (preserve good existing structure)',
      'Preserve Plex tokens ({edition-extended})',
      'Keep unchanged',
      'Preserve',
      'Preserve',
    ]);
    expect(
      all(root, '[role=switch]').map((s) => [s.getAttribute('aria-label'), s.getAttribute('aria-checked')]),
    ).toEqual([
      ['Enable collections', 'true'],
      ['Put every movie in its own folder', 'true'],
      ['Create editions from file names', 'true'],
      ['Create multiple edition tags (if applicable)', 'true'],
      ['Move extras to Extras/', 'true'],
      ['Mark ISO with [ISO]', 'true'],
    ]);
    expect(textsOf(root, '.settings-switch-labelled')).toEqual(['Move extras to Extras/', 'Mark ISO with [ISO]']);
    expect(textsOf(root, 'button.btn')).toEqual(['Configure']);
    expect(textsOf(root, '.settings-example-intro')).toEqual([
      'How collection settings affect movie organization:',
      'Example organizations with current settings:',
      'How edition settings affect movie names:',
    ]);
    expect(textsOf(root, '.settings-example-heading')).toEqual([
      'Sample movies:',
      'Collections:',
      'Organized as:',
      'Sample movies:',
      'Would organize as:',
      'Sample movies:',
      'Final filename:',
    ]);
    expect(textsOf(root, '.settings-example-sample')).toEqual([
      'Sky Regents: First Light (1977)',
      'Sky Regents Collection',
      'Sky Regents: The Iron Tide (1980)',
      'Sky Regents Collection',
      'The Mirrorfield (1999)',
      '(No Collection)',
      'Brass Sentinel (1982)',
      '(No Collection)',
      'The Mirrorfield (1999)',
      'Aurora: The Deep Current (2022)',
      'Driftsand (2021)',
      'Brass Sentinel 2049 (2017)',
      'An Idle Tempest (2006)',
      'The Mirrorfield (1999) [Extended]',
      "Brass Sentinel (1982) [Director's Cut]",
      'Nightwake (1979) [Theatrical]',
      'Driftsand (2021) {imdb-tt0100005} [Extended]',
    ]);
    expect(results(root, 'Collections Preview')).toEqual([
      'Sky Regents Collection/Sky Regents: First Light (1977).mkv',
      'Sky Regents Collection/Sky Regents: The Iron Tide (1980).mkv',
      'The Mirrorfield (1999).mkv',
      'Brass Sentinel (1982).mkv',
    ]);
    expect(results(root, 'Folder Structure Preview')[0]).toBe('The Mirrorfield/The Mirrorfield');
    expect(results(root, 'Editions Preview')[3]).toBe('Driftsand (2021) {edition-extended} {imdb-tt0100005}.mkv');
  });

  it.each<[string, string]>([
    ['Enable collections', 'collections.enabled'],
    ['Put every movie in its own folder', 'ownFolderPerMovie'],
    ['Create editions from file names', 'editions.createFromFilenames'],
    ['Create multiple edition tags (if applicable)', 'editions.createMultipleTags'],
    ['Move extras to Extras/', 'specials.moveExtras'],
    ['Mark ISO with [ISO]', 'specials.markISO'],
  ])('the switch %j hands back the group with %s off', (label, path) => {
    const { root, updates } = showTab(MoviesTab);
    click(switchNamed(root, label));
    expect(updates).toEqual([['movies', withMember(DEFAULT_SETTINGS.movies, path.split('.'), false)]]);
  });

  it.each<[string, string, string, string]>([
    ['Mode', 'Only if 2+', 'collections.mode', 'if2plus'],
    ['Naming style', "Suffix '(Collection)'", 'collections.naming', 'suffix_collection'],
    ['Chronological prefix', 'By collection order', 'chronologicalPrefix', 'collection_order'],
    ['Folder structure', 'By Year/Decade', 'folderStructure', 'year_decade'],
    ['Alphabetical article handling', 'Include (The Mirrorfield → T)', 'alphaArticleHandling', 'include'],
    [
      'Folder structure behavior',
      'Reorganize all (apply settings to everything)',
      'folderStructureBehavior',
      'reorganize_all',
    ],
    ['Edition handling', 'Keep both (- Extended Edition {edition-extended})', 'editions.mode', 'both'],
    ['Include IDs in filenames', 'Always add', 'ids', 'auto_append_all'],
    ['Forced/SDH handling', 'Strip .sdh', 'subtitles.forcedSdhHandling', 'strip'],
    ['Unknown subtitle handling', 'Append .unk', 'subtitles.unknownSubtitleHandling', 'append_unk'],
  ])('the options %j: %j hands back %s = %j', (group, label, path, value) => {
    const { root, updates } = showTab(MoviesTab);
    click(optionNamed(root, group, label));
    expect(updates).toEqual([['movies', withMember(DEFAULT_SETTINGS.movies, path.split('.'), value)]]);
  });

  it('redraws the previews after each change', () => {
    const { root } = showTab(MoviesTab);
    click(optionNamed(root, 'Naming style', "Prefix 'Collection - '"));
    click(optionNamed(root, 'Folder structure', 'Alphabetical'));
    click(optionNamed(root, 'Alphabetical article handling', 'Include (The Mirrorfield → T)'));
    click(optionNamed(root, 'Edition handling', 'Expand to human-readable (- Extended Edition)'));
    click(optionNamed(root, 'Include IDs in filenames', 'Always add'));
    expect(results(root, 'Collections Preview')[0]).toBe(
      'Collection - Sky Regents Collection/Sky Regents: First Light (1977).mkv',
    );
    expect(results(root, 'Folder Structure Preview')).toEqual([
      'T/The Mirrorfield',
      'A/Aurora: The Deep Current',
      'D/Driftsand',
      'B/Brass Sentinel 2049',
      'A/An Idle Tempest',
    ]);
    expect(results(root, 'Editions Preview').slice(0, 2)).toEqual([
      'The Mirrorfield (1999) - Extended Edition {imdb-tt0100002} {tmdb-800002}.mkv',
      "Brass Sentinel (1982) - Director's Cut {imdb-tt0100003} {tvdb-700002}.mkv",
    ]);
  });

  it('disables the multiple-tags switch while editions from file names are off, keeping its value', () => {
    const { root, current } = showTab(MoviesTab);
    const multiple = () => switchNamed(root, 'Create multiple edition tags (if applicable)') as HTMLButtonElement;
    click(switchNamed(root, 'Create editions from file names'));
    expect([multiple().disabled, multiple().getAttribute('aria-checked')]).toEqual([true, 'true']);
    click(multiple());
    expect(current().movies.editions.createMultipleTags).toBe(true);
    click(switchNamed(root, 'Create editions from file names'));
    expect(multiple().disabled).toBe(false);
  });
});

describe('the Edition Parser Settings panel', () => {
  const panel = () => q(document.body, '.parser-panel');
  const groupOf = (category: string) => q(panel(), `.parser-group-${category}`);
  const rowStates = (category: string) =>
    all(groupOf(category), '.parser-row').map((r) => [
      r.textContent,
      q(r, '[role=switch]').getAttribute('aria-checked') === 'true',
    ]);
  const rowNamed = (name: string) => all(panel(), '.parser-row').find((r) => r.textContent === name)!;
  const parsersOf = (settings: UiSettings) => settings.movies.editions.parsers;

  function openPanel(settings: UiSettings = DEFAULT_SETTINGS) {
    const tab = showTab(MoviesTab, settings);
    click(q(tab.root, '.settings-configure-parsers'));
    return tab;
  }

  it('shows its heading, text, the two groups in two columns and its buttons', () => {
    openPanel();
    expect(q(panel(), 'h2').textContent).toBe('Edition Parser Settings');
    expect(q(panel(), '.parser-close').getAttribute('title')).toBe('Close (unsaved changes will be lost)');
    expect(q(panel(), '.parser-intro').textContent).toBe(
      'Select which edition parsers to use when detecting editions from filenames. Content editions are typically preferred, ' +
        'while technical editions are often less desired for Plex naming.',
    );
    expect(textsOf(panel(), 'h3')).toEqual(['Content Editions', 'Technical Editions']);
    expect(all(panel(), '.parser-group').map((g) => textsOf(g, '.parser-group-actions button'))).toEqual([
      ['Select All', 'Deselect All'],
      ['Select All', 'Deselect All'],
    ]);
    const content = DEFAULT_EDITION_PARSERS.filter((p) => p.category === 'content');
    const technical = DEFAULT_EDITION_PARSERS.filter((p) => p.category === 'technical');
    expect([content.length, technical.length]).toEqual([16, 8]);
    expect(rowStates('content')).toEqual(content.map((p) => [p.name, true]));
    expect(rowStates('technical')).toEqual(technical.map((p) => [p.name, false]));
    expect(textsOf(panel(), '.parser-footer button')).toEqual(['Cancel', 'Done']);
  });

  it("toggles a row on a click on its name, its switch or its switch's keys, changing only that entry", () => {
    const { updates, current } = openPanel();
    click(q(rowNamed('Unrated'), '.parser-name'));
    expect(updates).toHaveLength(1);
    const [group, movies] = updates[0] as [string, UiSettings['movies']];
    expect(group).toBe('movies');
    expect(movies).toEqual(
      withMember(
        DEFAULT_SETTINGS.movies,
        ['editions', 'parsers'],
        DEFAULT_EDITION_PARSERS.map((p) => (p.id === 'unrated' ? { ...p, enabled: false } : p)),
      ),
    );
    click(q(rowNamed('IMAX Edition'), '[role=switch]'));
    click(rowNamed('4K Edition'));
    key(q(rowNamed('HDR Edition'), '[role=switch]'), 'Enter');
    expect(updates).toHaveLength(4);
    expect(
      parsersOf(current())
        .filter((p) => p.enabled !== DEFAULT_EDITION_PARSERS.find((d) => d.id === p.id)!.enabled)
        .map((p) => p.id),
    ).toEqual(['unrated', 'imax', '4k', 'hdr']);
    expect(rowStates('technical').slice(0, 3)).toEqual([
      ['IMAX Edition', true],
      ['4K Edition', true],
      ['HDR Edition', true],
    ]);
  });

  it('feeds edition detection: unrated found through "extended" whatever its own switch', () => {
    const { current } = openPanel();
    const detected = () => detectEdition('/films/Lanternfall.2010.Unrated.mkv', parsersOf(current()))?.title ?? null;
    click(rowNamed('Unrated'));
    expect(detected()).toBe('Unrated');
    click(rowNamed('Extended Edition'));
    expect(detected()).toBeNull();
  });

  it('selects and deselects a whole group, then Cancel confirmed restores the opening list', () => {
    const { current } = openPanel();
    click(q(groupOf('content'), '.parser-deselect-all'));
    click(q(groupOf('technical'), '.parser-select-all'));
    expect(rowStates('content').every(([, on]) => !on)).toBe(true);
    expect(rowStates('technical').every(([, on]) => on)).toBe(true);
    expect(detectEdition('/films/Nightwake.1979.Directors.Cut.IMAX.mkv', parsersOf(current()))?.title).toBe(
      'IMAX Edition',
    );
    click(q(panel(), '.parser-cancel'));
    expect(questions).toEqual([DISCARD_QUESTION]);
    expect(panel()).toBeNull();
    expect(parsersOf(current())).toEqual(DEFAULT_EDITION_PARSERS);
  });

  it.each<[string, () => void]>([
    ['Cancel', () => click(q(panel(), '.parser-cancel'))],
    ['the close button', () => click(q(panel(), '.parser-close'))],
    [
      'a click beside the panel',
      () => {
        const beside = q(document.body, '.parser-overlay');
        beside.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
        click(beside);
      },
    ],
  ])('%s closes at once when nothing changed, and asks when something did', (_, close) => {
    const { updates, current } = openPanel();
    close();
    expect([questions, panel(), updates]).toEqual([[], null, []]);

    click(q(document.body, '.settings-configure-parsers'));
    click(rowNamed('Gold Edition'));
    answer = false;
    close();
    expect(questions).toEqual([DISCARD_QUESTION]);
    expect(panel()).not.toBeNull();
    expect(parsersOf(current()).find((p) => p.id === 'gold')!.enabled).toBe(false);
  });

  it('a press inside the panel that ends beside it does not close it', () => {
    openPanel();
    q(panel(), 'h2').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    click(q(document.body, '.parser-overlay'));
    expect(panel()).not.toBeNull();
  });

  it('Done keeps the list; the next opening returns to that list', () => {
    const { current } = openPanel();
    click(rowNamed('Web Edition'));
    click(q(panel(), '.parser-done'));
    expect(panel()).toBeNull();
    click(q(document.body, '.settings-configure-parsers'));
    click(rowNamed('DVD Edition'));
    click(q(panel(), '.parser-cancel'));
    const on = parsersOf(current())
      .filter((p) => p.category === 'technical' && p.enabled)
      .map((p) => p.id);
    expect(on).toEqual(['web']);
  });

  it('keeps entries of another category, and other entries, unshown and untouched', () => {
    const odd = { id: 'fan', name: 'Fan Edit', category: 'fan', enabled: true };
    const list = [...DEFAULT_EDITION_PARSERS, odd, null] as EditionParser[];
    const { current } = openPanel(defaultsWith({ 'movies.editions.parsers': list }));
    expect(all(panel(), '.parser-row')).toHaveLength(24);
    expect(rowNamed('Fan Edit')).toBeUndefined();
    click(q(groupOf('content'), '.parser-deselect-all'));
    click(q(groupOf('technical'), '.parser-select-all'));
    const after = parsersOf(current());
    expect(after.slice(24)).toEqual([odd, null]);
    expect(after.slice(0, 24).map((p) => p.enabled)).toEqual(
      DEFAULT_EDITION_PARSERS.map((p) => p.category === 'technical'),
    );
  });
});

describe('the TV Shows tab', () => {
  it('shows every section, row, option and preview in order with its text', () => {
    const { root } = showTab(TvTab);
    expect(textsOf(root, '.settings-section-title')).toEqual([
      'Structure',
      'TV Structure Preview',
      'Detection',
      'TV Episode Preview',
      'Subtitles',
    ]);
    expect(textsOf(root, '.settings-label')).toEqual([
      'Always put episodes in Season folders',
      'Treat mini-series as TV shows',
      "Detect Extended / Uncut / Director's Cut episodes",
      'Detect OVA / Specials → Suggest Season 00',
      'Normalize multi-episode files (E01-02 → E01E02)',
      "Warn if episode count doesn't match Plex DB",
      'Include IDs in filenames',
      'Flatten per-episode subfolders',
      'Handle non-matching names',
      'Multi-sub handling',
    ]);
    expect(
      all(root, '[role=radiogroup]').map((g) => [g.getAttribute('aria-label'), ...textsOf(g, '[role=radio]')]),
    ).toEqual([
      ['Include IDs in filenames', 'None', 'Keep unchanged', 'Always add'],
      ['Multi-sub handling', 'Preserve', 'Number (.eng.1.srt, .eng.2.srt)', 'First Only'],
    ]);
    expect(textsOf(root, '[role=radio][aria-checked=true]')).toEqual(['Keep unchanged', 'Preserve']);
    expect(all(root, '[role=switch]').every((s) => s.getAttribute('aria-checked') === 'true')).toBe(true);
    expect(textsOf(root, '.settings-example-intro')).toEqual([
      'How structure settings affect TV show organization:',
      'How episode naming works with current settings:',
    ]);
    expect(textsOf(root, '.settings-example-heading')).toEqual([
      'Sample shows:',
      'Show types:',
      'Organized as:',
      'Sample episodes:',
      'Organized as:',
      'Detection Features:',
      'Structure Features:',
    ]);
    expect(textsOf(root, '.settings-example-sample')).toEqual([
      'Copperline S01E01 Pilot',
      'Regular TV Show',
      'Quiet Hollow S03E08 The Siege of Marrow Hill',
      'Regular TV Show',
      'The Annex S02E01 The Plaques',
      'Mini-series',
      'Copperline S01E01 Pilot',
      'Quiet Hollow S03E08 The Siege of Marrow Hill',
      'The Annex S02E01 The Plaques',
      'Wardens of the Wall S00 OVA 1',
      'Tempest Clock S08E01-02 Deep Breath',
      'Crown of Ashes S08E67 Extended Cut',
    ]);
    expect(results(root, 'TV Structure Preview')[2]).toBe('The Annex/Season 02/The Annex - S02E01 - The Plaques.mkv');
    expect(results(root, 'TV Episode Preview')[5]).toBe(
      'Crown of Ashes {tvdb-700003}/Season 08/Crown of Ashes - S08E06 - The Last Coronation.mkv [CUT]',
    );
    expect(q(root, '.settings-template-line').textContent).toBe(
      'Template: {showTitle} - S{season:02}E{episode:02} - {title}{ext}',
    );
    expect(q(root, '.settings-template').tagName).toBe('CODE');
    expect(textsOf(root, '.settings-detection-features .settings-feature')).toEqual([
      '• OVAs/Specials → Season 00',
      '• Multi-episode normalization',
      '• Cut/edition detection',
      '• Episode count validation',
    ]);
    expect(textsOf(root, '.settings-structure-features .settings-feature')).toEqual([
      '• Season folders',
      '• IDs in folder names',
    ]);
  });

  it.each<[string, string]>([
    ['Always put episodes in Season folders', 'seasonFolders'],
    ['Treat mini-series as TV shows', 'treatMiniSeriesAsTv'],
    ["Detect Extended / Uncut / Director's Cut episodes", 'detectCuts'],
    ['Detect OVA / Specials → Suggest Season 00', 'detectOVAsSeason00'],
    ['Normalize multi-episode files (E01-02 → E01E02)', 'normalizeMultiEpisode'],
    ["Warn if episode count doesn't match Plex DB", 'warnEpisodeCountMismatch'],
    ['Flatten per-episode subfolders', 'subtitles.flattenPerEpisodeSubfolders'],
    ['Handle non-matching names', 'subtitles.handleNonMatchingNames'],
  ])('the switch %j hands back the group with %s off', (label, path) => {
    const { root, updates } = showTab(TvTab);
    click(switchNamed(root, label));
    expect(updates).toEqual([['tv', withMember(DEFAULT_SETTINGS.tv, path.split('.'), false)]]);
  });

  it.each<[string, string, string, string]>([
    ['Include IDs in filenames', 'None', 'ids', 'none'],
    ['Multi-sub handling', 'Number (.eng.1.srt, .eng.2.srt)', 'subtitles.multiSubHandling', 'number'],
  ])('the options %j: %j hands back %s = %j', (group, label, path, value) => {
    const { root, updates } = showTab(TvTab);
    click(optionNamed(root, group, label));
    expect(updates).toEqual([['tv', withMember(DEFAULT_SETTINGS.tv, path.split('.'), value)]]);
  });

  it('redraws both previews and the feature lists after each change, and follows the episode template', () => {
    const { root } = showTab(TvTab, defaultsWith({ 'templates.episode': '{showTitle} S{season}E{episode}' }));
    expect(results(root, 'TV Episode Preview')[0]).toBe('Copperline {tvdb-700003}/Season 01/Copperline S01E01');
    click(switchNamed(root, 'Treat mini-series as TV shows'));
    click(optionNamed(root, 'Include IDs in filenames', 'Always add'));
    click(switchNamed(root, 'Detect OVA / Specials → Suggest Season 00'));
    expect(results(root, 'TV Structure Preview')[2]).toBe('The Annex/The Plaques.mkv');
    expect(results(root, 'TV Episode Preview').slice(0, 4)).toEqual([
      'Copperline {tvdb-700003}/Season 01/Copperline S01E01 {imdb-tt1234567} {tvdb-123456}',
      'Quiet Hollow {tvdb-700003}/Season 03/Quiet Hollow S03E08 {imdb-tt1234567} {tvdb-123456}',
      'The Annex {tvdb-700003}/Season 02/The Annex S02E01 {imdb-tt1234567} {tvdb-123456}',
      'Wardens of the Wall {tvdb-700003}/Season 01/Wardens of the Wall S01E01 {imdb-tt1234567} {tvdb-123456}',
    ]);
    expect(textsOf(root, '.settings-detection-features .settings-feature')).toEqual([
      '• Multi-episode normalization',
      '• Cut/edition detection',
      '• Episode count validation',
    ]);
    expect(textsOf(root, '.settings-structure-features .settings-feature')).toEqual([
      '• Season folders',
      '• Mini-series as movies',
      '• IDs in filenames',
    ]);
  });
});

describe('the Music tab', () => {
  it('shows its section, switches and preview in order with their texts', () => {
    const { root } = showTab(MusicTab);
    expect(textsOf(root, '.settings-section-title')).toEqual(['Organization', 'Music Organization Preview']);
    expect(
      all(root, '.settings-row').map((r) => [r.textContent, q(r, '[role=switch]').getAttribute('aria-checked')]),
    ).toEqual([
      ['Artist / Album / Track - Title format', 'true'],
      ['Put tracks into disc subfolders if multi-disc', 'true'],
      ['Normalize track numbering (01-Track → 01 - Track)', 'true'],
    ]);
    expect(textsOf(root, '.settings-example-intro')).toEqual(['How music files are organized:']);
    expect(textsOf(root, '.settings-example-heading')).toEqual(['Sample tracks:', 'Organized as:']);
    expect(textsOf(root, '.settings-example-sample')).toEqual([
      'Pellucid Arcade - Borrowed Circuits - 01 - Hand the Night Back.mp3',
      'Rufus Caldwater - Shade of Indigo - 02 - So What.mp3',
      'Glass Orchard - Plain Machine - 1-03 - Let Down.mp3',
    ]);
    expect(results(root, 'Music Organization Preview')[0]).toBe(
      'Pellucid Arcade/Borrowed Circuits/01 - Hand the Night Back.mp3',
    );
  });

  it('hands back the group with one switch changed and redraws the preview', () => {
    const { root, updates } = showTab(MusicTab);
    click(switchNamed(root, 'Put tracks into disc subfolders if multi-disc'));
    expect(results(root, 'Music Organization Preview')[0]).toBe(
      'Pellucid Arcade/Borrowed Circuits/01 - Hand the Night Back.mp3',
    );
    click(switchNamed(root, 'Artist / Album / Track - Title format'));
    expect(results(root, 'Music Organization Preview')).toEqual([
      '01 - Hand the Night Back.mp3',
      '02 - So What.mp3',
      '03 - Let Down.mp3',
    ]);
    click(switchNamed(root, 'Normalize track numbering (01-Track → 01 - Track)'));
    expect(updates).toEqual([
      ['music', { formatAAT: true, discSubfolders: false, normalizeTrackNumbers: true }],
      ['music', { formatAAT: false, discSubfolders: false, normalizeTrackNumbers: true }],
      ['music', { formatAAT: false, discSubfolders: false, normalizeTrackNumbers: false }],
    ]);
    expect(results(root, 'Music Organization Preview')[0]).toBe('Hand the Night Back.mp3');
  });
});

describe('what the previews do not promise', () => {
  const notesOf = (root: ParentNode) =>
    all(root, '.settings-section')
      .filter((s) => s.querySelector('.settings-preview-note'))
      .map((s) => q(s, '.settings-section-title').textContent);

  it('marks each section whose settings the Preview does not read, and no other', () => {
    expect(notesOf(showTab(MoviesTab).root)).toEqual(['Collections Preview', 'Folder Structure Preview']);
    document.body.innerHTML = '';
    expect(notesOf(showTab(TvTab).root)).toEqual(['TV Structure Preview', 'Subtitles']);
    document.body.innerHTML = '';
    expect(notesOf(showTab(MusicTab).root)).toEqual(['Music Organization Preview']);
  });
});
