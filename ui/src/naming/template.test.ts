// @vitest-environment node
/// <reference types="node" />
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { MAX_PAD_WIDTH, render, renderByPasses, TemplateError, zeroPad, type ValueSet } from './template';
import { replaceEvery } from './text';

interface RenderVector {
  name: string;
  template: string;
  values: ValueSet;
  expected: string;
  expected_engine?: string;
}

// The table the engine's renderer is checked against too; "expected" is this renderer's column.
const vectors: { render: RenderVector[] } = JSON.parse(
  readFileSync(new URL('../../../tests/vectors/templates.json', import.meta.url), 'utf8'),
);

describe('render: shared vectors', () => {
  it.each(vectors.render.map((v) => [v.name, v] as const))('%s', (_, v) => {
    expect(render(v.template, v.values)).toBe(v.expected);
  });
});

describe('zeroPad', () => {
  it.each([
    [5, 2, '05'],
    [12, 3, '012'],
    [5, 0, '5'],
    [123, 2, '123'],
    [-5, 3, '-005'],
    [-5, 0, '-5'],
    [2.5, 4, '02.5'],
    [-0, 2, '00'],
    [7, MAX_PAD_WIDTH, '0'.repeat(MAX_PAD_WIDTH - 1) + '7'],
    [7, MAX_PAD_WIDTH + 1, '7'],
    [-7, 1e9, '-7'],
  ])('%d at width %d', (n, width, expected) => {
    expect(zeroPad(n, width)).toBe(expected);
  });
});

describe('render: bounds', () => {
  it('pads up to the widest width and leaves a wider placeholder unpadded', () => {
    expect(render(`{n:${MAX_PAD_WIDTH}}`, { n: 1 })).toHaveLength(MAX_PAD_WIDTH);
    expect(render(`{n:${MAX_PAD_WIDTH + 1}}`, { n: 1 })).toBe('1');
    expect(render('{n:99999999999999999999999}', { n: -3 })).toBe('-3');
  });

  it('fails on a value that keeps re-expanding its own group', () => {
    // Linear growth never settles; doubling would outgrow memory long before that.
    expect(() => render('[{v}]', { v: '[{v}x]' })).toThrow(TemplateError);
    expect(() => render('[{v}]', { v: '[{v}{v}]' })).toThrow(TemplateError);
    expect(() => render('{v}[{v}]', { v: '[{v}{v}{v}{v}]' })).toThrow(/grows beyond/);
  });

  it('settles a value that brings back exactly itself', () => {
    expect(render('[{v}]', { v: '[{v}]' })).toBe('[[{v}]]');
  });

  it('resolves deep but finite nesting', () => {
    const depth = 40;
    const template = '[('.repeat(depth) + '{x}' + ')]'.repeat(depth);
    expect(render(template, { x: 'a' })).toBe('('.repeat(depth) + 'a' + ')'.repeat(depth));
    expect(render(template, {})).toBe('');
  });

  it('renders long values whole', () => {
    const summary = 'word '.repeat(20000);
    expect(render('[{summary}]', { summary })).toBe(summary.trim());
  });
});

describe('render: patterns keep no state between calls', () => {
  it('gives the same result when called again, also after a failed call', () => {
    const values = { title: 'Lanternfall', year: 2010, ext: '.mkv' };
    const template = '{title}[ ({year})]{ext}';
    const first = render(template, values);
    expect(() => render('[{v}]', { v: '[{v}x]' })).toThrow(TemplateError);
    for (let i = 0; i < 5; i++) expect(render(template, values)).toBe(first);
  });
});

describe('replaceEvery', () => {
  it.each([
    ['a1b22c', /\d+/, 'a<1>b<22>c'],
    ['', /\d+/, ''],
    ['abc', /x*/, '<>a<>b<>c<>'],
  ])('%s with %s', (text, pattern, expected) => {
    expect(replaceEvery(text, pattern, (m) => `<${m[0]}>`)).toBe(expected);
  });

  it('inserts replacement texts literally', () => {
    expect(replaceEvery('x', /x/, () => "$&$'$1$$")).toBe("$&$'$1$$");
  });

  it('refuses patterns that carry lastIndex', () => {
    expect(() => replaceEvery('a', /a/g, () => '')).toThrow();
    expect(() => replaceEvery('a', /a/y, () => '')).toThrow();
  });
});

describe('render: a compiled template gives what the passes give', () => {
  // Unclosed and empty brackets, groups that vanish inside groups, braces that are no
  // placeholder, values that bring template text of their own.
  const templates = [
    '{title}[ ({year}[ - {edition}])]{ext}',
    '[[{a}][{b}]]x',
    '[x[]y]',
    '[a[b]',
    '[a]b]',
    ']a[',
    '[]',
    '[[]]',
    '{{a}}',
    '[{{a}}]',
    '{a}{',
    '[ - {a}]',
    '[( - {a})]',
    '[(- {b})]',
    '{a} // {b}',
    '  {a}   {b}  ',
    '[{a:03}]{b:2}',
    '[[[{a}]]]',
    '[{a}[{b}[{c}]]]',
    '{ti[x]tle}',
    '{a}[{zz}]',
  ];
  const values: ValueSet[] = [
    { a: 'Lan', b: '', c: 7, title: 'T' },
    { a: '', b: '', c: null },
    { a: ' - ', b: 'x', c: -3 },
    { a: '[{b}]', b: 'y' },
    { a: '{title}', b: '(', c: ')', title: 'Inner' },
    { a: 'é', b: '  ', c: 2.5 },
    {},
  ];
  it.each(templates)('%j', (template) => {
    for (const v of values) {
      const passes = (() => {
        try {
          return renderByPasses(template, v);
        } catch (err) {
          return err;
        }
      })();
      if (passes instanceof Error) expect(() => render(template, v)).toThrow(passes.message);
      else expect(render(template, v)).toBe(passes);
    }
  });
});
