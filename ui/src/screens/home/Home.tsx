// Home: finds servers (discovery, an address typed by hand, the Advanced Scan), signs in, and
// hands the chosen server on.
import { useRef } from 'preact/hooks';
import type { PlexServerDto, ScanResult } from '../../ipc';
import { ErrorDetails } from '../../components/ErrorDetails';
import { Header } from '../../components/Header';
import { ArrowRightIcon, BoltIcon, CheckIcon, RefreshIcon, SignInIcon, SignOutIcon } from '../../components/icons';
import { Logo } from '../../components/Logo';
import { readableError, shortProbeDetails } from '../../state/errors';
import { safeSessionStorage } from '../../state/servers';
import { useAccountToken } from '../../state/session';
import { safeLocalStorage, useSettings } from '../../state/settings';
import { signIn } from '../../state/signin';
import { useOwnedStore } from '../../state/store';
import { EXAMPLE_ADDRESS, EXAMPLE_URL, HomeStore } from '../../state/home/store';
import { useScreenTitle } from '../title';
import './home.css';

export interface HomeProps {
  onSelectServer: (server: PlexServerDto) => void;
}

// Drawn in SVG and turned inside it: an animated SVG child gets no compositing layer of its own,
// which keeps the window drawing smoothly where compositing is done in software.
function Spinner({ size = 16 }: { size?: number }) {
  return (
    <svg class="spinner" width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <g class="spin spinner-arc">
        <circle
          cx="12"
          cy="12"
          r="9"
          fill="none"
          stroke="currentColor"
          stroke-width="3"
          stroke-linecap="round"
          stroke-dasharray="42 100"
        />
      </g>
    </svg>
  );
}

export function Home({ onSelectServer }: HomeProps) {
  useScreenTitle('Home');
  const account = useAccountToken();
  const { store } = useSettings();
  const handOver = useRef(onSelectServer);
  handOver.current = onSelectServer;
  const model = useOwnedStore(
    () =>
      new HomeStore({
        signIn: signIn(),
        account,
        settings: () => store.settings,
        onSelectServer: (server) => handOver.current(server),
        session: safeSessionStorage(),
        local: safeLocalStorage(),
      }),
    (home) => home.show(),
  );

  const s = model.state;
  const authorized = s.signIn === 'authorized';
  const selectedIndex = model.selectedIndex;

  return (
    <div class="screen screen-home">
      {s.busy && <div class="busy-bar" aria-hidden="true" />}
      <Header home>
        <div class="home-actions">
          <button type="button" class="btn discover-button" disabled={s.busy} onClick={() => void model.discover()}>
            {s.busy ? <Spinner /> : <RefreshIcon />}
            <span>{s.busy ? 'Discovering\u2026' : 'Discover'}</span>
          </button>
          <button
            type="button"
            class="btn scan-button"
            disabled={s.busy || s.scanRunning}
            onClick={() => model.openScanDialog()}
          >
            <BoltIcon class="scan-bolt" />
            <span>Advanced Scan</span>
          </button>
          {authorized ? (
            <button type="button" class="btn logout-button" onClick={() => model.logout()}>
              <SignOutIcon />
              <span>Logout</span>
            </button>
          ) : (
            <button type="button" class="btn btn-accent login-button" onClick={() => model.login()}>
              <SignInIcon />
              <span>Login</span>
            </button>
          )}
        </div>
      </Header>

      <main class="screen-body home-body">
        <div class="home-heading">
          <Logo height="6rem" />
          <h1 class="home-title">Welcome</h1>
          <p class="home-lead">Connect to your Plex server to begin.</p>
        </div>

        {s.message !== null && (
          <div class="home-box box-error home-message" role="alert">
            {s.message}
          </div>
        )}
        {s.message !== null && s.messageDetails !== null && (
          <ErrorDetails class="home-message-details" full={s.messageDetails} shown={s.message} />
        )}
        {s.signIn === 'pending' && (
          <div class="home-box box-info signin-pending">
            Plex login opened in your browser. Finish sign-in to continue{'\u2026'}
          </div>
        )}
        {s.signIn === 'expired' && (
          <div class="home-box box-warning signin-expired">Login session expired. Try again.</div>
        )}

        <section class="home-card servers-card">
          <div class="card-head">
            <h2>Discovered Servers</h2>
            <button type="button" class="btn btn-small clear-list" onClick={() => model.clearList()}>
              Clear list
            </button>
          </div>
          {s.servers.length === 0 ? (
            s.busy ? (
              <p class="servers-empty">Scanning your network for Plex servers{'\u2026'}</p>
            ) : (
              <div class="servers-empty">
                <p>No servers found via discovery.</p>
                <p>
                  Try{' '}
                  <button type="button" class="link-button scan-link" onClick={() => model.openScanDialog()}>
                    Advanced Scan
                  </button>{' '}
                  to probe your local subnet, or add a server manually.
                </p>
              </div>
            )
          ) : (
            <div class="server-grid" role="radiogroup" aria-label="Discovered Servers">
              {s.servers.map((server, i) => (
                <label
                  key={`${i}:${server.address}`}
                  class={i === selectedIndex ? 'server-entry server-selected' : 'server-entry'}
                >
                  <input
                    type="radio"
                    name="home-server"
                    checked={i === selectedIndex}
                    onChange={() => model.select(server.address)}
                  />
                  <span class="server-text">
                    <span class="server-name">
                      <span>{server.name}</span>
                      {authorized && (
                        <span class="connected-mark" title="Plex account connected">
                          <CheckIcon size={12} />
                        </span>
                      )}
                    </span>
                    <span class="server-address">{server.address}</span>
                  </span>
                  {server.owned === true && <span class="owner-tag">Owner</span>}
                </label>
              ))}
            </div>
          )}
        </section>

        <section class="home-card manual-card">
          <form
            class="manual-form"
            onSubmit={(e) => {
              e.preventDefault();
              if (!model.state.busy) void model.addManually();
            }}
          >
            <label class="manual-label" for="manual-address">
              Add server manually
            </label>
            <div class="manual-row">
              <input
                id="manual-address"
                class="text-input manual-input"
                type="text"
                placeholder={`${EXAMPLE_ADDRESS} or ${EXAMPLE_URL}`}
                value={s.manualText}
                onInput={(e) => model.setManualText((e.target as HTMLInputElement).value)}
              />
              <button type="submit" class="btn btn-accent manual-add" disabled={s.busy}>
                Add
              </button>
            </div>
            <p class="hint">Uses the backend to validate reachability on port 32400.</p>
          </form>
        </section>

        <div class="continue-row">
          <button
            type="button"
            class="btn btn-accent continue-button"
            disabled={selectedIndex < 0}
            onClick={() => void model.continueWithSelected()}
          >
            <span>Continue</span>
            <ArrowRightIcon />
          </button>
        </div>
      </main>

      {s.busy && (
        <div class="home-overlay discovering-overlay" role="dialog" aria-modal="true" aria-label="Discovering">
          <div class="home-dialog discovering-panel">
            <Spinner size={32} />
            <p>Discovering Plex servers on your network{'\u2026'}</p>
            <button type="button" class="btn discovery-cancel" onClick={() => model.cancelDiscovery()}>
              Cancel
            </button>
          </div>
        </div>
      )}

      {s.scanDialogOpen && (
        <div class="home-overlay" role="dialog" aria-modal="true" aria-label="Advanced Scan">
          <form
            class="home-dialog scan-dialog"
            onSubmit={(e) => {
              e.preventDefault();
              void model.runScan();
            }}
          >
            <h2>Advanced Scan</h2>
            <p class="dialog-text">
              Probes your local subnet for Plex on port 32400 (or a custom port). You can narrow the scan to specific
              hosts (comma or space separated).
            </p>
            <label class="field">
              <span>Target port (default 32400)</span>
              <input
                class="text-input scan-port"
                type="text"
                inputMode="numeric"
                placeholder="32400"
                value={s.portText}
                onInput={(e) => model.setPortText((e.target as HTMLInputElement).value)}
              />
            </label>
            <label class="field">
              <span>Hosts to scan (optional)</span>
              <input
                class="text-input scan-hosts"
                type="text"
                placeholder={`e.g., ${EXAMPLE_ADDRESS} 192.168.1.11`}
                value={s.hostsText}
                onInput={(e) => model.setHostsText((e.target as HTMLInputElement).value)}
              />
            </label>
            <p class="hint">Leave blank to scan the local /24; provide hosts to limit scanning.</p>
            <div class="dialog-buttons">
              <button type="button" class="btn scan-cancel" onClick={() => model.cancelScanDialog()}>
                Cancel
              </button>
              <button type="submit" class="btn btn-accent scan-ok">
                OK
              </button>
            </div>
          </form>
        </div>
      )}

      {s.resultsOpen && (
        <div class="home-overlay" role="dialog" aria-modal="true" aria-label="Advanced scan">
          <div class="home-dialog scan-results">
            <div class="dialog-head">
              <h2>Advanced scan</h2>
              <button type="button" class="btn results-close" onClick={() => model.closeResults()}>
                Close
              </button>
            </div>
            {s.scanRunning && (
              <div class="scan-running">
                <Spinner />
                <span>Scanning local subnet for Plex{'\u2026'}</span>
              </div>
            )}
            {!s.scanRunning && s.scanMessage !== null && <ScanMessage text={s.scanMessage} />}
            {(!s.scanRunning || s.scanRows.length > 0) && <ScanTable rows={s.scanRows} />}
          </div>
        </div>
      )}
    </div>
  );
}

function ScanMessage({ text }: { text: string }) {
  const { summary, full } = readableError(text);
  return (
    <>
      <div class="home-box box-error scan-message" role="alert">
        {summary}
      </div>
      <ErrorDetails class="scan-message-details" full={full} shown={summary} />
    </>
  );
}

function rowStatus(row: ScanResult): [string, string] {
  if (row.is_plex) return ['Plex found', 'status-found'];
  if (row.reachable) return ['Reached, not Plex', 'status-reached'];
  return ['No response', 'status-none'];
}

function ScanTable({ rows }: { rows: ScanResult[] }) {
  return (
    <div class="scan-table-wrap">
      <table class="scan-table">
        <thead>
          <tr>
            <th>IP</th>
            <th>Status</th>
            <th>Details</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={3} class="scan-empty">
                No results.
              </td>
            </tr>
          ) : (
            rows.map((row) => {
              const [status, cls] = rowStatus(row);
              return (
                <tr key={row.ip} class="scan-row">
                  <td class="mono scan-ip">{row.ip}</td>
                  <td class={`scan-status ${cls}`}>{status}</td>
                  <td class="scan-details" title={!row.name && row.details ? row.details : undefined}>
                    {row.name || (row.details ? shortProbeDetails(row.details, row.reachable === true) : '')}
                  </td>
                </tr>
              );
            })
          )}
        </tbody>
      </table>
    </div>
  );
}
