// Pattern helpers shared by the naming modules.
//
// Every pattern of these modules is compiled once at load time and used without the g or y flag:
// a global pattern carries lastIndex from one call to the next, so a shared one can skip matches
// after an earlier call stopped half-way (for instance when a replacer threw).

/**
 * `text` with every non-overlapping match of `pattern`, left to right, replaced by what `replacer`
 * returns for it. Replacement texts are inserted as they are (no "$&" or "$1" expansion) and are
 * not scanned again.
 *
 * The text is consumed piece by piece, so `pattern` must not look at what precedes a match
 * (no "^", "\b" or look-behind).
 */
export function replaceEvery(text: string, pattern: RegExp, replacer: (match: RegExpExecArray) => string): string {
  if (pattern.global || pattern.sticky) {
    throw new Error(`replaceEvery needs a pattern without the g or y flag: ${pattern}`);
  }
  let out = '';
  let rest = text;
  for (;;) {
    const m = pattern.exec(rest);
    if (m === null) return out + rest;
    out += rest.slice(0, m.index) + replacer(m);
    const end = m.index + m[0].length;
    if (m[0].length === 0) {
      // An empty match would be found again at the same place: keep one character and move on.
      if (end >= rest.length) return out;
      out += rest[end];
      rest = rest.slice(end + 1);
    } else {
      rest = rest.slice(end);
    }
  }
}

const ASCII_ALNUM = /[A-Za-z0-9]/;
const NON_ASCII = /[^\u0000-\u007f]/;

/** Whether the text holds at least one ASCII letter or digit. */
export function hasAsciiAlnum(text: string): boolean {
  return ASCII_ALNUM.test(text);
}

/** Whether the text holds a character outside U+0000..U+007F. */
export function hasNonAscii(text: string): boolean {
  return NON_ASCII.test(text);
}

/** The text in Normalization Form C; ASCII text, which every form leaves alone, as it is. */
export function toNfc(text: string): string {
  return hasNonAscii(text) ? text.normalize('NFC') : text;
}
