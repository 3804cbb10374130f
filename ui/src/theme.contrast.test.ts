// Contrast of the page's colours in both themes, from theme.css and the style sheets as written:
// every text colour a rule sets, on the backgrounds it can stand on, reaches 4.5:1 (3:1 for large
// text and for graphics that carry meaning), and every control outline 3:1 against the surfaces
// around it. Colours that are half transparent are laid over each surface first.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = dirname(fileURLToPath(import.meta.url));
const read = (file: string) => readFileSync(join(SRC, file), 'utf8');
const filesOfSrc = () => readdirSync(SRC, { recursive: true }) as string[];

type Theme = 'dark' | 'light';
type Vars = Record<string, string>;

// ---- theme.css ----------------------------------------------------------------------------------

function blocks(css: string): { selector: string; body: string }[] {
  const plain = css.replace(/\/\*[\s\S]*?\*\//g, '');
  return [...plain.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({
    selector: m[1].replace(/\s+/g, ' ').trim(),
    body: m[2],
  }));
}

function declarations(body: string): Record<string, string> {
  return Object.fromEntries([...body.matchAll(/([\w-]+)\s*:\s*([^;]+);?/g)].map((m) => [m[1], m[2].trim()]));
}

// Each theme's variables: the first block holds the dark values (and the base for light), the
// light block overrides them, the plain :root block holds those both share.
function themeVars(): Record<Theme, Vars> {
  const found = blocks(read('theme.css'));
  const of = (selector: string) => declarations(found.find((b) => b.selector === selector)?.body ?? '');
  const dark = { ...of(':root, :root.dark'), ...of(':root') };
  return { dark, light: { ...dark, ...of(':root.light') } };
}

const VARS = themeVars();

function resolve(value: string, vars: Vars, depth = 0): string {
  if (depth > 20) throw new Error(`a cycle of variables at ${value}`);
  const m = /^var\((--[\w-]+)\)$/.exec(value.trim());
  if (!m) return value.trim();
  const next = vars[m[1]];
  if (next === undefined) throw new Error(`${m[1]} is not defined`);
  return resolve(next, vars, depth + 1);
}

type Rgba = [number, number, number, number];

function parse(hex: string): Rgba {
  const m = /^#([0-9a-f]{3,8})$/i.exec(hex);
  if (!m || ![3, 4, 6, 8].includes(m[1].length)) throw new Error(`not a colour: ${hex}`);
  let h = m[1];
  if (h.length <= 4) h = [...h].map((c) => c + c).join('');
  const n = (i: number) => parseInt(h.slice(i, i + 2), 16);
  return [n(0), n(2), n(4), h.length === 8 ? n(6) / 255 : 1];
}

/** A colour (a variable or a literal) of a theme, as RGBA. */
function colour(name: string, theme: Theme): Rgba {
  return parse(resolve(name.startsWith('--') ? `var(${name})` : name, VARS[theme]));
}

function over(top: Rgba, below: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as Rgba;
}

/** The colour seen through a stack of layers, the first at the bottom. */
function flatten(stack: readonly string[], theme: Theme): Rgba {
  let seen: Rgba = [255, 255, 255, 1];
  for (const layer of stack) seen = over(colour(layer, theme), seen);
  return seen;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// ---- where things stand ---------------------------------------------------------------------------

// The surfaces screens, cards, tiles, dialogs and the header are drawn on.
const SURFACES: string[][] = [['--bg-primary'], ['--bg-secondary'], ['--surface-card'], ['--surface-raised']];
// A tinted tile or row (an unmapped show, a red row) over the surface that holds it.
const TINTED: string[][] = [
  ['--surface-card', '--status-bad-fill'],
  ['--surface-raised', '--status-bad-fill'],
];
const TEXT = 4.5;
const LARGE = 3;
const GRAPHIC = 3;

// Rules whose text stands somewhere else than any surface (a fill set by another rule of the same
// element, or a state that only changes the background), and where text may also stand.
const CONTEXT: Record<string, { on: string[][]; only?: true }> = {
  body: { on: [...SURFACES, ...TINTED] },
  '.btn': { on: [['--surface-raised'], ['--control-hover']], only: true },
  '.btn-accent': { on: [['--accent-color'], ['--accent-hover']], only: true },
  '.btn.btn-danger': { on: [['--danger'], ['--danger-hover']], only: true },
  '.btn-danger': { on: [['--danger'], ['--danger-hover']], only: true },
  '.btn.btn-info': { on: [['--info-button'], ['--info-button-hover']], only: true },
  '.status-mark': { on: [['--mark-good'], ['--mark-warning'], ['--mark-error']], only: true },
  '.login-button .icon': { on: [['--accent-color'], ['--accent-hover']], only: true },
  '.show-title': { on: [['--surface-raised'], ...TINTED], only: true },
  '.show-title:hover': { on: [['--surface-raised'], ...TINTED], only: true },
  '.show-line': { on: TINTED },
  '.show-creators': { on: TINTED },
  '.preview-current .preview-path': { on: [['--surface-raised', '--status-bad-fill']] },
  '.option-group-segmented .option': { on: [['--surface-raised']], only: true },
  '.settings-tab-button': { on: [['--bg-secondary']], only: true },
  '.tag-genre': { on: [['--surface-raised'], ...TINTED] },
  '.tag-studio': { on: [['--surface-raised'], ...TINTED] },
};

// Large text (at least 1.5rem, or 1.2rem bold) and graphics that carry meaning need 3:1.
const RATIO: Record<string, number> = {
  '.home-title': LARGE,
  '.connected-mark': GRAPHIC,
  '.accent-text': GRAPHIC,
  '.discovering-panel .spinner': GRAPHIC,
  '.scan-running .spinner': GRAPHIC,
  '.search-field .search-icon': GRAPHIC,
  '.login-button .icon': GRAPHIC,
};

// Rules left out, and why.
const EXEMPT: Record<string, string> = {
  // Utility classes of the two faintest text levels: no element uses them (checked below).
  '.text-faint': 'unused',
  '.text-fainter': 'unused',
  // Icons beside text that says the same: decoration.
  '.scan-bolt': 'the bolt beside "Advanced Scan"',
  '.settings-confirm-icon': 'the warning sign beside the question\u2019s heading',
};

interface Rule {
  file: string;
  selector: string;
  decl: Record<string, string>;
}

function styleSheets(): string[] {
  return filesOfSrc()
    .filter((f) => f.endsWith('.css') && f !== 'theme.css')
    .sort();
}

function rules(): Rule[] {
  const out: Rule[] = [];
  for (const file of styleSheets()) {
    for (const { selector, body } of blocks(read(file))) {
      if (selector.startsWith('@') || /^\d+%$|^from$|^to$/.test(selector)) continue;
      out.push({ file, selector, decl: declarations(body) });
    }
  }
  return out;
}

const varOf = (value: string | undefined) => /^var\((--[\w-]+)\)$/.exec(value?.trim() ?? '')?.[1];

interface Case {
  what: string;
  fg: string;
  on: string[];
  ratio: number;
}

// Every text colour of the style sheets on what it can stand on.
function textCases(): Case[] {
  const cases: Case[] = [];
  for (const { file, selector, decl } of rules()) {
    const fg = varOf(decl.color);
    if (!fg || EXEMPT[selector] || /disabled/.test(selector)) continue;
    const own = varOf(decl['background-color'] ?? decl.background);
    const context = CONTEXT[selector];
    const grounds: string[][] = [];
    if (own) grounds.push(...SURFACES.map((s) => [...s, own]));
    else if (!context?.only) grounds.push(...SURFACES);
    if (context) grounds.push(...context.on);
    for (const on of grounds) cases.push({ what: `${file} ${selector}`, fg, on, ratio: RATIO[selector] ?? TEXT });
  }
  return cases;
}

// Outlines and marks that show a control and its state, against what lies around them.
function outlineCases(): Case[] {
  const cases: Case[] = [];
  const around = (what: string, fg: string, on: string[][]) => {
    for (const stack of on) cases.push({ what, fg, on: stack, ratio: GRAPHIC });
  };
  around('control border (buttons, fields, drop-downs, radio marks)', '--control-border', SURFACES);
  around('focus outline', '--accent-color', SURFACES);
  around('focus ring', '--focus-ring', SURFACES);
  around('chosen radio mark, selected server, current tab', '--accent-color', SURFACES);
  around('switch, off', '--switch-off', SURFACES);
  around('switch, on', '--switch-on', SURFACES);
  around('switch knob', '--switch-knob', [['--switch-off'], ['--switch-on']]);
  around('dot of a chosen radio mark', '--accent-contrast', [['--accent-color']]);
  return cases;
}

describe('contrast in both themes', () => {
  const all = [...textCases(), ...outlineCases()];

  it('finds the rules it checks', () => {
    expect(textCases().length).toBeGreaterThan(100);
    expect(styleSheets()).toContain('style.css');
  });

  it.each(['dark', 'light'] as Theme[])('%s: every pair reaches its ratio', (theme) => {
    const failures = all.flatMap(({ what, fg, on, ratio }) => {
      const ground = flatten(on, theme);
      const got = contrast(over(colour(fg, theme), ground), ground);
      // Named from the last opaque layer up: what lies under it does not show.
      const from = Math.max(0, ...on.map((layer, i) => (colour(layer, theme)[3] === 1 ? i : 0)));
      const where = on.slice(from).join(' + ');
      return got + 1e-9 < ratio ? [`${what}: ${fg} on ${where} is ${got.toFixed(2)}:1, needs ${ratio}:1`] : [];
    });
    expect([...new Set(failures)]).toEqual([]);
  });

  it('leaves out only classes that no element uses', () => {
    const sources = filesOfSrc()
      .filter((f) => /\.tsx?$/.test(f) && !f.includes('.test.'))
      .map(read)
      .join('\n');
    for (const [selector, why] of Object.entries(EXEMPT)) {
      if (why !== 'unused') continue;
      expect(sources).not.toMatch(new RegExp(`\\b${selector.slice(1)}\\b`));
    }
  });

  it('measures as the standard does', () => {
    expect(contrast(parse('#ffffff'), parse('#000000'))).toBeCloseTo(21, 5);
    expect(contrast(parse('#ffffff'), parse('#d88900'))).toBeCloseTo(2.8, 1);
    expect(flatten(['#ffffff', '#00000080'], 'dark').slice(0, 3).map(Math.round)).toEqual([127, 127, 127]);
  });
});
