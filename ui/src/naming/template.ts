// The naming-template language of the proposals: "{name}" and "{name:width}" placeholders,
// "[...]" optional groups that may nest, and a final tidy-up of slashes and white space.
import { hasAsciiAlnum, replaceEvery } from './text';

/** A value of a value set: text, number, or absent (a missing key, undefined or null). */
export type TemplateValue = string | number | null | undefined;
export type ValueSet = Readonly<Record<string, TemplateValue>>;

/**
 * The widest zero padding honoured. A wider placeholder renders its number unpadded, so a typo
 * such as "{season:2000000000}" cannot make the page build a text of that size.
 */
export const MAX_PAD_WIDTH = 255;

// A value that brings its own placeholder back inside brackets ("[{title}{title}]" as a title)
// would be expanded again by every pass of the group loop, forever and, with two copies, at
// double size each time. Real templates nest a handful of levels and render a file name.
const MAX_GROUP_PASSES = 64;
const MAX_RENDERED_LENGTH = 1 << 20;

/** A template that cannot be turned into a name; the caller uses its fallback name. */
export class TemplateError extends Error {
  override name = 'TemplateError';
}

const PLACEHOLDER = /\{([a-zA-Z0-9_]+)(?::(\d+))?\}/;
const INNERMOST_GROUP = /\[([^[\]]+?)\]/;
const PAREN_DASH = /^\(\s*-\s*/;
const SLASH_RUN = /\/+/;
const SPACE_RUN = /\s{2,}/;

/**
 * The decimal text of |n| left-filled with "0" to `width` characters, with "-" in front of a
 * negative number: -5 at width 3 gives "-005", 2.5 at width 4 gives "02.5". A width of 0, one
 * not longer than the digits, or one above MAX_PAD_WIDTH leaves the digits as they are.
 */
export function zeroPad(n: number, width: number): string {
  const digits = String(Math.abs(n));
  const sign = n < 0 ? '-' : '';
  return sign + (width <= MAX_PAD_WIDTH ? digits.padStart(width, '0') : digits);
}

// The tidy-up collapses the white space that rendering leaves around empty fields, not a value's
// own: a title «Two  Rivers» names its folder with two spaces, and its file must say the same.
// When a value holds a run of white space, each white-space character of its inner runs goes in
// marked by a noncharacter in front of it, which no run of the tidy-up can span; the marks go once
// the text is tidied (and with them any such noncharacter a value brought, which has no place in
// a file name anyway). Most values hold no run, and their names are filled in unmarked.
const KEEP = '\uFDD0';
const TWO_SPACES = /\s\s/;
const INNER_SPACE_RUN = /(\S)(\s{2,})(?=\S)/;
// Set while a name is filled in with its values' inner runs marked; rendering is synchronous.
let marking = false;

function keepInnerSpacing(value: string): string {
  if (!TWO_SPACES.test(value)) return value;
  return replaceEvery(value, INNER_SPACE_RUN, (m) => m[1] + KEEP + [...m[2]].join(KEEP));
}

// The text `fill` gives, with the values' inner runs marked while `keep` says so.
function marked(keep: boolean, fill: () => string): string {
  marking = keep;
  try {
    return fill();
  } finally {
    marking = false;
  }
}

function valueText(values: ValueSet, name: string, width: string | undefined): string {
  // Own keys only: "{constructor}" must not find Object.prototype's function.
  if (!Object.prototype.hasOwnProperty.call(values, name)) return '';
  const value = values[name];
  if (value === undefined || value === null || value === '') return '';
  if (typeof value === 'number' && width !== undefined) return zeroPad(value, Number(width));
  return marking && typeof value === 'string' ? keepInnerSpacing(value) : String(value);
}

// Replaces every match by `piece(match)`, failing as soon as the text built so far grows too
// long, before a runaway expansion can take the page's memory.
function replaceBounded(text: string, pattern: RegExp, piece: (match: RegExpExecArray) => string): string {
  let length = 0;
  return replaceEvery(text, pattern, (m) => {
    const replacement = piece(m);
    length += m.index + replacement.length;
    if (length > MAX_RENDERED_LENGTH) {
      throw new TemplateError(`the rendered name grows beyond ${MAX_RENDERED_LENGTH} characters`);
    }
    return replacement;
  });
}

function substitute(text: string, values: ValueSet): string {
  return replaceBounded(text, PLACEHOLDER, (m) => valueText(values, m[1], m[2]));
}

function renderGroup(content: string, values: ValueSet): string {
  return groupText(substitute(content, values));
}

// What a group's filled-in text leaves in the name.
function groupText(filledIn: string): string {
  const trimmed = filledIn.trim();
  if (!hasAsciiAlnum(trimmed)) return '';
  // "[ ({year}[ - {edition}])]" without a year leaves "( - Extended)": show " - Extended".
  if (trimmed.startsWith('( - ') || trimmed.startsWith('(- ')) {
    let rest = trimmed.slice(PAREN_DASH.exec(trimmed)![0].length);
    if (rest.endsWith(')')) rest = rest.slice(0, -1);
    if (hasAsciiAlnum(rest)) return ' - ' + rest;
  }
  return filledIn;
}

function tidy(text: string, marked: boolean): string {
  // Most names hold neither a doubled slash nor a run of white space.
  let out = text;
  if (out.includes('//')) out = replaceEvery(out, SLASH_RUN, () => '/');
  if (SPACE_RUN.test(out)) out = replaceEvery(out, SPACE_RUN, () => ' ');
  out = out.trim();
  return marked ? out.replaceAll(KEEP, '') : out;
}

function filledByPasses(template: string, values: ValueSet): string {
  let text = template;
  for (let pass = 1; text.includes('[') && text.includes(']'); pass++) {
    const next = replaceBounded(text, INNERMOST_GROUP, (m) => renderGroup(m[1], values));
    if (next === text) break;
    if (pass > MAX_GROUP_PASSES) {
      throw new TemplateError(`optional groups still expand after ${MAX_GROUP_PASSES} passes`);
    }
    text = next;
  }
  return substitute(text, values);
}

// The rendering as the language defines it: rewrite passes over the text itself. A value that
// brings brackets or braces of its own takes part in later passes, which only this does.
export function renderByPasses(template: string, values: ValueSet): string {
  if (template === '') return '';
  const keep = Object.values(values).some((value) => typeof value === 'string' && TWO_SPACES.test(value));
  const text = marked(keep, () => filledByPasses(template, values));
  return tidy(text, keep);
}

// ---- compiled templates ----------------------------------------------------------------------
//
// A template parsed once into its placeholders and groups renders a name without scanning the
// text again and again. It gives exactly what the passes give whenever the passes could not have
// read a value as template text: every brace of the template belongs to a placeholder, the values
// used hold no bracket or brace, and the name stays far below the size bound. Anything else is
// rendered by the passes.

interface Placeholder {
  name: string;
  width: string | undefined;
}

interface Group {
  children: Piece[];
  /** Whether every child is a group: vanishing, they leave "[]", which is no group. */
  onlyGroups?: boolean;
}

type Piece = string | Placeholder | Group;

const OPEN_OR_CLOSE = /[[\]]/;
const BRACE = /[{}]/;
const TEMPLATE_CHARACTER = /[[\]{}]/;
const TEMPLATE_CHARACTER_OR_RUN = /[[\]{}]|\s\s/;

/** A template parsed once, for rendering many value sets. */
export class CompiledTemplate {
  /** Every placeholder name the template uses. */
  readonly names: ReadonlySet<string>;
  private readonly pieces: Piece[] | null;
  // The length of the values written in by the rendering under way.
  private filledIn = 0;

  constructor(readonly template: string) {
    const names = new Set<string>();
    const stack: Group[] = [{ children: [] }];
    let ok = true;
    const literal = (text: string) => {
      if (BRACE.test(text)) ok = false;
      for (let rest = text; rest !== '';) {
        const at = OPEN_OR_CLOSE.exec(rest);
        const before = at === null ? rest : rest.slice(0, at.index);
        if (before !== '') stack[stack.length - 1].children.push(before);
        if (at === null) break;
        if (at[0] === '[') {
          stack.push({ children: [] });
        } else if (stack.length > 1) {
          const group = stack.pop()!;
          stack[stack.length - 1].children.push(group);
        } else {
          stack[0].children.push(']');
        }
        if (stack.length > MAX_GROUP_PASSES) ok = false;
        rest = rest.slice(at.index + 1);
      }
    };
    let rest = template;
    for (;;) {
      const m = PLACEHOLDER.exec(rest);
      literal(m === null ? rest : rest.slice(0, m.index));
      if (m === null) break;
      names.add(m[1]);
      stack[stack.length - 1].children.push({ name: m[1], width: m[2] });
      rest = rest.slice(m.index + m[0].length);
    }
    // A "[" never closed is text; what it opened belongs to the group around it.
    while (stack.length > 1) {
      const open = stack.pop()!;
      stack[stack.length - 1].children.push('[', ...open.children);
    }
    const mark = (group: Group) => {
      group.onlyGroups = group.children.every((piece) => typeof piece === 'object' && !('name' in piece));
      for (const piece of group.children) if (typeof piece === 'object' && !('name' in piece)) mark(piece);
    };
    mark(stack[0]);
    this.names = names;
    this.pieces = ok ? stack[0].children : null;
  }

  /** The name `render(template, values)` gives. */
  render(values: ValueSet): string {
    if (this.pieces === null || this.template === '') return renderByPasses(this.template, values);
    let keep = false;
    for (const name of this.names) {
      const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
      if (typeof value === 'string' && TEMPLATE_CHARACTER_OR_RUN.test(value)) {
        if (TEMPLATE_CHARACTER.test(value)) return renderByPasses(this.template, values);
        keep = true;
      }
    }
    this.filledIn = 0;
    // Set and cleared here rather than through `marked`: a closure would cost every name.
    marking = keep;
    let text: string;
    try {
      text = this.sequence(this.pieces, values);
    } finally {
      marking = false;
    }
    // No text the passes build is longer than the template with every value written in once.
    if (this.template.length + this.filledIn > MAX_RENDERED_LENGTH) return renderByPasses(this.template, values);
    return tidy(text, keep);
  }

  // Whether the group (or sequence) just rendered did not resolve: its brackets stay in the
  // text, and so do those of every group around it, as the passes leave them.
  private stuck = false;

  private sequence(pieces: readonly Piece[], values: ValueSet): string {
    let text = '';
    let stuck = false;
    for (const piece of pieces) {
      if (typeof piece === 'string') {
        text += piece;
      } else if ('name' in piece) {
        const value = valueText(values, piece.name, piece.width);
        this.filledIn += value.length;
        text += value;
      } else {
        text += this.group(piece, values);
        stuck ||= this.stuck;
      }
    }
    this.stuck = stuck;
    return text;
  }

  private group(group: Group, values: ValueSet): string {
    const content = this.sequence(group.children, values);
    if (this.stuck || (group.onlyGroups === true && content === '')) {
      this.stuck = true;
      return '[' + content + ']';
    }
    this.stuck = false;
    return groupText(content);
  }
}

// The templates rendered lately: a page renders thousands of names from one or two templates.
const compiled = new Map<string, CompiledTemplate>();
const COMPILED_KEPT = 32;

/** The template parsed, once for each template text lately in use. */
export function compileTemplate(template: string): CompiledTemplate {
  let found = compiled.get(template);
  if (found === undefined) {
    if (compiled.size >= COMPILED_KEPT) compiled.clear();
    found = new CompiledTemplate(template);
    compiled.set(template, found);
  }
  return found;
}

/**
 * The template with its groups resolved (innermost first, a group whose filled-in text holds no
 * ASCII letter or digit disappearing), its placeholders filled from `values` and the result
 * tidied. Throws TemplateError only for runaway expansion brought in by the values.
 */
export function render(template: string, values: ValueSet): string {
  return compileTemplate(template).render(values);
}
