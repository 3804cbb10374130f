// What "Add server manually" accepts. The backend probes the typed host on the server port and
// lists the text as typed, so an address it cannot use (another scheme, an IPv6 literal, a port
// no socket has, a user name before the host) would come back unlisted without a word; it is
// refused here with the reason.

// Longer than any host name with a scheme, port and path a person types.
export const MAX_ADDRESS_LENGTH = 512;

export const ADDRESS_TEXT = {
  tooLong: `That address is too long to be a server address (at most ${MAX_ADDRESS_LENGTH} characters).`,
  scheme: (scheme: string) => `Only http:// and https:// addresses can be added, not ${scheme}://.`,
  ipv6: 'IPv6 addresses cannot be added by hand; type the server\u2019s IPv4 address or host name.',
  port: 'The port must be a whole number from 1 to 65535.',
  userInfo:
    'A user name or password cannot be part of a server address; type the address without the part up to \u201c@\u201d.',
  malformed:
    'That is not a server address. Type an IP address or host name, optionally with http:// or https:// and a port.',
} as const;

export type AddressCheck = { address: string } | { refusal: string };

// A host name or IPv4 address: letters, digits, dots, hyphens and underscores.
const HOST = /^[A-Za-z0-9._-]+$/;

/** The typed (trimmed) text as the backend should get it, or why it cannot be added. */
export function checkTypedAddress(typed: string): AddressCheck {
  if (typed.length > MAX_ADDRESS_LENGTH) return { refusal: ADDRESS_TEXT.tooLong };
  if (/[\s\u0000-\u001f\u007f]/.test(typed)) return { refusal: ADDRESS_TEXT.malformed };
  let address = typed;
  let rest = typed;
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):\/\//.exec(typed);
  if (scheme) {
    const name = scheme[1].toLowerCase();
    if (name !== 'http' && name !== 'https') return { refusal: ADDRESS_TEXT.scheme(scheme[1]) };
    // Schemes are case-insensitive; the backend reads only the lower-case ones.
    address = name + typed.slice(scheme[1].length);
    rest = typed.slice(scheme[0].length);
  }
  const authority = rest.split(/[/?#]/, 1)[0];
  // "user:pw@host:port" has two colons, and would read as an IPv6 address below.
  if (authority.includes('@')) return { refusal: ADDRESS_TEXT.userInfo };
  if (authority.startsWith('[') || (authority.match(/:/g)?.length ?? 0) > 1) return { refusal: ADDRESS_TEXT.ipv6 };
  const colon = authority.indexOf(':');
  const host = colon < 0 ? authority : authority.slice(0, colon);
  if (!HOST.test(host)) return { refusal: ADDRESS_TEXT.malformed };
  if (colon >= 0) {
    const port = authority.slice(colon + 1);
    if (!/^\d{1,5}$/.test(port) || Number(port) < 1 || Number(port) > 65535) return { refusal: ADDRESS_TEXT.port };
  }
  return { address };
}
