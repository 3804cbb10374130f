// Home's state and its routines, apart from drawing: discovery, manual add, the Advanced Scan,
// the selection, and the hand-over of the chosen server once a token is there. One store lives
// as long as Home is shown.
import {
  errorText,
  invoke,
  listen,
  type PlexServerDto,
  type ScanProgress,
  type ScanResult,
  type UnlistenFn,
} from '../../ipc';
import type { AccountToken } from '../session';
import { settingsDocument, type UiSettings } from '../settings';
import {
  forgetServers,
  indexOfAddress,
  keepOrFirst,
  keepSelection,
  keepServers,
  keepTyped,
  mergeServers,
  readSessionList,
  readSessionTyped,
  documentList,
  documentTyped,
  scanHosts,
  scannedServers,
  scanPort,
  scanRunId,
  upsertRow,
  typedEntry,
  type SessionLike,
} from '../servers';
import { persistenceOf, type LocalLike, type SignIn, type SignInStatus } from '../signin';
import { readableError, readableSignInError } from '../errors';
import { Store } from '../store';
import { checkTypedAddress } from './address';

export const EXAMPLE_ADDRESS = '192.168.1.10';
export const EXAMPLE_URL = `http://${EXAMPLE_ADDRESS}:32400`;

export const TEXT = {
  discoveryFailed: 'Discovery failed: ',
  noServers: 'No Plex servers found. Ensure the server is running and reachable, then try Discover or Add Manual.',
  manualPrompt: `Please enter an IP or URL, e.g., ${EXAMPLE_ADDRESS} or ${EXAMPLE_URL}`,
  unreachable: 'Could not reach the provided server. Check address and try again.',
  scanFoundNothing:
    'Advanced scan did not find any Plex servers. You can try manual add or ensure Plex is reachable on the specified port.',
} as const;

// Discovery starts a little after Home shows, so the screen draws first.
export const DISCOVERY_DELAY_MS = 350;
// The busy overlay stays long enough to be read rather than flicker.
export const DISCOVERY_MIN_MS = 400;
export const MANUAL_ADD_MIN_MS = 300;

export const SCAN_TIMEOUT_MS = 300;
export const SCAN_MAX_HOSTS = 256;

export interface HomeState {
  servers: PlexServerDto[];
  // The selected entry's address; the selection follows the address, not a position in the list.
  selected: string | null;
  busy: boolean;
  message: string | null;
  // The whole text behind a message made readable, shown under "Details".
  messageDetails: string | null;
  signIn: SignInStatus;
  manualText: string;
  scanDialogOpen: boolean;
  resultsOpen: boolean;
  scanRunning: boolean;
  scanRows: ScanResult[];
  scanMessage: string | null;
  portText: string;
  hostsText: string;
}

export interface HomeDeps {
  signIn: SignIn;
  account: AccountToken;
  settings: () => UiSettings;
  onSelectServer: (server: PlexServerDto) => void;
  session: SessionLike | null;
  local: LocalLike | null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function waitOutRest(started: number, least: number): Promise<void> {
  const rest = least - (Date.now() - started);
  if (rest > 0) await wait(rest);
}

export class HomeStore extends Store<HomeState> {
  private stopListening: UnlistenFn | null = null;
  // Servers the user typed: a discovery answer replaces the list, but these stay in it.
  private typed: PlexServerDto[] = [];
  private typedRead: Promise<void> = Promise.resolve();

  constructor(private readonly deps: HomeDeps) {
    super({
      servers: [],
      selected: null,
      busy: false,
      message: null,
      messageDetails: null,
      signIn: deps.signIn.status,
      manualText: '',
      scanDialogOpen: false,
      resultsOpen: false,
      scanRunning: false,
      scanRows: [],
      scanMessage: null,
      portText: '32400',
      hostsText: '',
    });
  }

  get selectedServer(): PlexServerDto | null {
    const at = indexOfAddress(this.state.servers, this.state.selected);
    return at >= 0 ? this.state.servers[at] : null;
  }

  get selectedIndex(): number {
    return indexOfAddress(this.state.servers, this.state.selected);
  }

  // ---- Showing and leaving ----------------------------------------------------------------------

  /** Home is shown: sign-in news, the stored list, the token, and a discovery a moment later. */
  show(): void {
    const { signIn } = this.deps;
    this.onDispose(
      signIn.subscribe((event) => {
        if (event.type === 'status') this.set({ signIn: event.status });
        else this.setMessage(event.text, 'sign-in');
      }),
    );
    signIn.showHome();
    this.set({ signIn: signIn.status });
    this.restoreList();
    void signIn.restore(this.deps.account, this.persistence(), this.deps.local);
    const discovery = setTimeout(() => void this.discover(), DISCOVERY_DELAY_MS);
    this.onDispose(() => clearTimeout(discovery));
    this.onDispose(() => this.unlisten());
  }

  private restoreList(): void {
    // The document is asked first: the selection restored from the session is saved back at
    // once, and the read must see the document as it was.
    const fromDocument = settingsDocument().read();
    const fromSession = readSessionList(this.deps.session);
    if (fromSession) this.setList(fromSession.servers, fromSession.selected);
    this.typed = readSessionTyped(this.deps.session) ?? this.typed;
    this.typedRead = fromDocument.then(
      (doc) => {
        const list = documentList(doc);
        if (list && !this.disposed) this.setList(list.servers, list.selected);
        // Those of this window's session, or typed meanwhile, are kept with the stored ones.
        const stored = documentTyped(doc);
        if (stored) this.typed = mergeServers(stored, this.typed);
      },
      () => {},
    );
  }

  // ---- Discovery --------------------------------------------------------------------------------

  async discover(): Promise<void> {
    const signal = this.latest('discovery');
    const current = () => !signal.aborted;
    this.set({ message: null, messageDetails: null, busy: true });
    const started = Date.now();
    let answer: PlexServerDto[] = [];
    let failure: string | null = null;
    let failureText: string | null = null;
    try {
      const found = await invoke('plex_discover');
      if (Array.isArray(found)) answer = found;
    } catch (err) {
      failureText = errorText(err);
      failure = TEXT.discoveryFailed + readableError(failureText).summary;
    }
    // The typed servers join the answer, so they must be known first.
    await this.typedRead;
    // A cancelled or superseded discovery changes nothing, its messages included.
    if (current()) {
      const found = mergeServers(answer);
      const servers = found.length === 0 ? found : mergeServers(found, this.typed);
      if (failure !== null) this.set({ message: failure, messageDetails: failureText });
      if (servers.length === 0) {
        if (this.state.servers.length === 0) this.set({ message: TEXT.noServers, messageDetails: null });
      } else {
        keepServers(this.deps.session, servers);
        this.setList(servers, keepOrFirst(servers, this.state.selected));
      }
    }
    await waitOutRest(started, DISCOVERY_MIN_MS);
    if (current()) this.set({ busy: false });
  }

  cancelDiscovery(): void {
    this.cancel('discovery');
    this.set({ busy: false });
  }

  // ---- Manual add -------------------------------------------------------------------------------

  setManualText(text: string): void {
    this.set({ manualText: text });
  }

  async addManually(): Promise<void> {
    const trimmed = this.state.manualText.trim();
    if (trimmed === '') {
      this.setMessage(TEXT.manualPrompt);
      return;
    }
    const checked = checkTypedAddress(trimmed);
    if ('refusal' in checked) {
      this.setMessage(checked.refusal);
      return;
    }
    const typed = checked.address;
    this.set({ message: null, messageDetails: null, busy: true });
    const started = Date.now();
    try {
      const answer = await invoke('plex_discover', { hints: [typed] });
      if (this.disposed) return;
      if (!Array.isArray(answer) || answer.length === 0) {
        this.setMessage(TEXT.unreachable);
      } else {
        const servers = mergeServers(this.state.servers, answer);
        // Discovery's finds come with the answer. The typed server is the entry of the address
        // typed (scheme, host and port); without it the add failed: nothing is kept as typed,
        // and the selection stays where the user left it.
        const mine = typedEntry(mergeServers(answer), typed);
        const at = mine ? indexOfAddress(servers, mine.address) : -1;
        if (at >= 0) {
          this.typed = mergeServers(this.typed, [servers[at]]);
          keepTyped(this.deps.session, this.typed);
        }
        keepServers(this.deps.session, servers);
        if (at >= 0) {
          this.setList(servers, servers[at].address);
        } else {
          this.setList(servers, keepOrFirst(servers, this.state.selected));
          this.setMessage(TEXT.unreachable);
        }
      }
    } catch (err) {
      if (!this.disposed) this.setMessage(errorText(err), 'server');
    }
    await waitOutRest(started, MANUAL_ADD_MIN_MS);
    if (!this.disposed) this.set({ busy: false });
  }

  // ---- Advanced Scan ----------------------------------------------------------------------------

  openScanDialog(): void {
    this.set({ scanDialogOpen: true });
  }

  setPortText(text: string): void {
    this.set({ portText: text });
  }

  setHostsText(text: string): void {
    this.set({ hostsText: text });
  }

  cancelScanDialog(): void {
    this.set({ scanDialogOpen: false, resultsOpen: false, scanRows: [], scanMessage: null, scanRunning: false });
  }

  closeResults(): void {
    this.set({ resultsOpen: false, scanRows: [], scanMessage: null, scanRunning: false });
  }

  async runScan(): Promise<void> {
    // Rows, message and listener belong to the latest scan; an older one only adds its servers.
    const signal = this.latest('scan');
    const latest = () => !signal.aborted;
    this.set({ scanDialogOpen: false, resultsOpen: true, scanMessage: null, scanRows: [], scanRunning: true });
    const runId = scanRunId();
    const port = scanPort(this.state.portText);
    const hosts = scanHosts(this.state.hostsText);

    this.unlisten();
    try {
      const stop = await listen<ScanProgress | null>('scan_progress', (payload) => {
        if (!latest() || typeof payload !== 'object' || payload === null) return;
        if (payload.run_id !== null && payload.run_id !== undefined && payload.run_id !== runId) return;
        const row = payload.result;
        if (typeof row !== 'object' || row === null) return;
        this.set({ scanRows: upsertRow(this.state.scanRows, row) });
      });
      if (latest()) this.stopListening = stop;
      else void stop().catch(() => {});
    } catch {
      // Without a listener the scan still runs; its rows come with the answer.
    }

    try {
      const answer = await invoke('plex_scan_subnet', {
        timeoutMs: SCAN_TIMEOUT_MS,
        maxHosts: hosts ? hosts.length : SCAN_MAX_HOSTS,
        includeHttps: true,
        runId,
        ...(hosts ? { hosts } : {}),
        port,
      });
      const rows = Array.isArray(answer) ? answer : [];
      if (latest()) this.set({ scanRows: rows });
      const found = scannedServers(rows);
      if (found.length === 0) {
        if (latest()) this.set({ scanMessage: TEXT.scanFoundNothing });
      } else if (!this.disposed) {
        const servers = mergeServers(this.state.servers, found);
        keepServers(this.deps.session, servers);
        this.setList(servers, this.selectedServer ? this.state.selected : keepOrFirst(servers, null));
      }
    } catch (err) {
      // Kept whole: the results window shows one readable line of it and the rest under Details.
      if (latest()) this.set({ scanMessage: errorText(err) });
    }
    if (latest()) {
      this.set({ scanRunning: false });
      this.unlisten();
    }
  }

  private unlisten(): void {
    const stop = this.stopListening;
    this.stopListening = null;
    if (stop) void stop().catch(() => {});
  }

  // ---- Selection, Clear list, Continue ----------------------------------------------------------

  select(address: string): void {
    this.setList(this.state.servers, address);
  }

  clearList(): void {
    this.typed = [];
    this.set({ servers: [], selected: null });
    forgetServers(this.deps.session);
  }

  async continueWithSelected(): Promise<void> {
    const server = this.selectedServer;
    if (!server) return;
    const token = await this.deps.signIn.requestToken(this.deps.account, this.persistence());
    if (token && !this.disposed) this.deps.onSelectServer(server);
  }

  login(): void {
    void this.deps.signIn.requestToken(this.deps.account, this.persistence());
  }

  logout(): void {
    void this.deps.signIn.logout(this.deps.account, this.deps.local);
  }

  private persistence() {
    return persistenceOf(this.deps.settings().general?.authPersistence);
  }

  // A new list or selection; the selected address is kept whenever an entry is selected.
  private setList(servers: PlexServerDto[], selected: string | null): void {
    this.set({ servers, selected });
    const server = this.selectedServer;
    if (server && typeof server.address === 'string' && server.address !== '') {
      keepSelection(this.deps.session, server.address);
    }
  }

  // A message; a backend's failure text is shown as one readable line, whole under "Details". A
  // sign-in's failure names the account service when that is what failed.
  private setMessage(text: string | null, failure: false | 'server' | 'sign-in' = false): void {
    if (text === null || failure === false) {
      this.set({ message: text, messageDetails: null });
      return;
    }
    const readable = failure === 'sign-in' ? readableSignInError(text) : readableError(text);
    this.set({ message: readable.summary, messageDetails: text });
  }
}
