import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '../testing/mount';
import { TemplateFieldReference } from './TemplateFieldReference';

let unmount: (() => void) | null = null;

function show(libraryType: string) {
  const onClose = vi.fn();
  const view = mount(<TemplateFieldReference libraryType={libraryType} onClose={onClose} />);
  unmount = view.unmount;
  const panel = view.container.querySelector('.field-reference')!;
  return {
    onClose,
    panel,
    backdrop: view.container.querySelector('.field-reference-overlay')!,
    names: () => [...panel.querySelectorAll('.field-reference-name')].map((n) => n.textContent),
    text: () => panel.textContent ?? '',
  };
}

// A mouse press at `pressAt` let go over `target`, as a user's click makes it.
function press(target: Element, pressAt: Element = target) {
  act(() => {
    pressAt.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    target.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  });
}

afterEach(() => {
  unmount?.();
  unmount = null;
});

const BOTH = ['title', 'year', 'ext'];
const BOTH_LAST = ['title:02', 'title:03', 'imdb', 'thetvdb', 'tmdb', 'ids'];

describe('TemplateFieldReference', () => {
  it.each([
    [
      'movie',
      'Showing fields for movies',
      [
        ...BOTH,
        'edition',
        'editionToken',
        'editionTitle',
        'genre',
        'rating',
        'studio',
        'director',
        'writer',
        'country',
        'tagline',
        'summary',
        ...BOTH_LAST,
      ],
      ['Movies:', 'With Edition:', 'With Collection:'],
    ],
    ['photo', 'Showing fields for movies', null, ['Movies:', 'With Edition:', 'With Collection:']],
    [
      'show',
      'Showing fields for TV episodes',
      [
        ...BOTH,
        'showTitle',
        'season',
        'episode',
        'grandparentTitle',
        'parentTitle',
        'parentIndex',
        'index',
        ...BOTH_LAST,
      ],
      ['Episodes:', 'With Year:'],
    ],
    [
      'artist',
      'Showing fields for music tracks',
      [...BOTH, 'artist', 'album', 'track', 'trackNumber', 'disc', 'year', 'genre', ...BOTH_LAST],
      ['Music:', 'Simple:', 'With Disc:'],
    ],
  ])('a %s library', (type, kindLine, names, exampleLabels) => {
    const view = show(type);
    expect(view.panel.querySelector('.field-reference-kind')!.textContent).toBe(kindLine);
    const shown = view.names();
    expect(shown).toHaveLength(type === 'show' || type === 'artist' ? 16 : 20);
    if (names !== null) expect(shown).toEqual(names);
    const labels = [...view.panel.querySelectorAll('.field-reference-example-label')].map((l) => l.textContent);
    expect(labels).toEqual(['Optional Year:', 'Nested Optional:', ...exampleLabels]);
  });

  it('shows each card with its description and example, and the fixed texts', () => {
    const view = show('show');
    const card = view.panel.querySelector('.field-reference-card')!;
    expect(card.textContent).toBe('titleThe main title of the movie/episodeExample: Lanternfall');
    expect(card.querySelector('.field-reference-sample code')!.textContent).toBe('Lanternfall');
    expect(view.panel.querySelector('h2')!.textContent).toBe('Template Field Reference');
    expect(view.text()).toContain(
      'Use these fields in your template patterns. Fields in {curly braces} will be replaced with actual ' +
        'values. You can also format numbers with padding like {season:02} for zero-padded numbers.',
    );
    expect(view.text()).toContain(
      'Use [square brackets] for optional content. If all placeholders inside the brackets are empty or ' +
        'undefined, the entire group is omitted.',
    );
    const results = [...view.panel.querySelectorAll('.field-reference-result')].map((r) => r.textContent);
    expect(results).toEqual([
      '→ Lanternfall (2010).mkv (with year)',
      '→ Lanternfall.mkv (without year)',
      '→ Lanternfall (2010 - Extended).mkv (all present)',
      '→ Lanternfall (2010).mkv (year only)',
      '→ Lanternfall - Extended.mkv (edition only)',
      '→ Copperline - S05E12 - Salt Harbour.mkv',
      '→ Copperline - S05E12 (2013) - Salt Harbour.mkv',
    ]);
    const templates = [...view.panel.querySelectorAll('.field-reference-template')].map((t) => t.textContent);
    expect(templates.slice(2)).toEqual([
      '{showTitle} - S{season:02}E{episode:02} - {title}{ext}',
      '{showTitle} - S{season:02}E{episode:02}[ ({year})] - {title}{ext}',
    ]);
  });

  it('closes on "Close" and on a click beside the panel, not on one inside it', () => {
    const view = show('movie');
    press(view.panel);
    press(view.panel.querySelector('.field-reference-card')!);
    // A press inside that is let go beside the panel, as when selecting text.
    press(view.backdrop, view.panel);
    expect(view.onClose).not.toHaveBeenCalled();
    press(view.backdrop);
    expect(view.onClose).toHaveBeenCalledTimes(1);
    const close = [...view.panel.querySelectorAll('button')].find((b) => b.textContent === 'Close')!;
    press(close);
    expect(view.onClose).toHaveBeenCalledTimes(2);
  });
});
