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

function valueText(values: ValueSet, name: string, width: string | undefined): string {
  // Own keys only: "{constructor}" must not find Object.prototype's function.
  if (!Object.prototype.hasOwnProperty.call(values, name)) return '';
  const value = values[name];
  if (value === undefined || value === null || value === '') return '';
  if (typeof value === 'number' && width !== undefined) return zeroPad(value, Number(width));
  return String(value);
}

// Replaces every match by `piece(match)`, failing as soon as the text built so far grows too
// long, before a runaway expansion can take the page's memory.
function replaceBounded(
  text: string,
  pattern: RegExp,
  piece: (match: RegExpExecArray) => string,
): string {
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
  const filledIn = substitute(content, values);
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

function tidy(text: string): string {
  const slashes = replaceEvery(text, SLASH_RUN, () => '/');
  return replaceEvery(slashes, SPACE_RUN, () => ' ').trim();
}

/**
 * The template with its groups resolved (innermost first, a group whose filled-in text holds no
 * ASCII letter or digit disappearing), its placeholders filled from `values` and the result
 * tidied. Throws TemplateError only for runaway expansion brought in by the values.
 */
export function render(template: string, values: ValueSet): string {
  if (template === '') return '';
  let text = template;
  for (let pass = 1; text.includes('[') && text.includes(']'); pass++) {
    const next = replaceBounded(text, INNERMOST_GROUP, (m) => renderGroup(m[1], values));
    if (next === text) break;
    if (pass > MAX_GROUP_PASSES) {
      throw new TemplateError(`optional groups still expand after ${MAX_GROUP_PASSES} passes`);
    }
    text = next;
  }
  return tidy(substitute(text, values));
}
