// Libraries: the chosen server's library sections, whether each is mapped to a local folder, the
// path-mapping dialog, and the way into a mapped library.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText, invoke, type PlexLibraryDto, type PlexServerDto } from '../ipc';
import { BackButton, Header } from '../components/Header';
import { LoadError } from '../components/LoadError';
import { ArrowRightIcon, InfoIcon, MappedIcon, ServerIcon, WarningIcon } from '../components/icons';
import { mappedStatus, pathMappingsOf, serverId, toLibraries, type Library } from '../state/libraries';
import { useAccountToken } from '../state/session';
import { PathMappingDialog } from './PathMappingDialog';
import { useScreenTitle } from './title';
import './status.css';
import './libraries.css';

export interface LibrariesProps {
  server: PlexServerDto;
  onBack: () => void;
  onSelectLibrary: (library: PlexLibraryDto) => void;
}

// Which libraries have a stored mapping for one of their roots; none when the settings cannot be read.
async function mappingStatusOf(libraries: readonly Library[], id: string): Promise<Record<string, boolean>> {
  try {
    return mappedStatus(libraries, pathMappingsOf(await invoke('get_settings')), id);
  } catch {
    return {};
  }
}

function ServerInfo({ server }: { server: PlexServerDto }) {
  return (
    <span class="info-tip" tabIndex={0} aria-label="Server information">
      <InfoIcon />
      <span class="info-panel" role="tooltip">
        <ServerIcon />
        <span>{`Server: ${server.name} (${server.address})`}</span>
      </span>
    </span>
  );
}

export function Libraries({ server, onBack, onSelectLibrary }: LibrariesProps) {
  useScreenTitle('Libraries');
  const account = useAccountToken();
  const [libraries, setLibraries] = useState<Library[]>([]);
  const [mapped, setMapped] = useState<Record<string, boolean>>({});
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  // Raised after a new sign-in, so the listing is asked again with the new token.
  const [attempt, setAttempt] = useState(0);
  const id = serverId(server);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    const current = () => mine === generation.current;
    setLoading(true);
    setError(null);
    (async () => {
      try {
        const answer = await invoke('list_libraries', { server: server.address, token: account.read() });
        const list = toLibraries(answer);
        const status = await mappingStatusOf(list, id);
        if (!current()) return;
        setLibraries(list);
        setMapped(status);
      } catch (err) {
        if (current()) setError(errorText(err));
      } finally {
        if (current()) setLoading(false);
      }
    })();
    return () => {
      generation.current++;
    };
  }, [server.address, attempt]);

  // A save changes which libraries are mapped, not which libraries there are.
  const refreshStatus = () => {
    const shown = libraries;
    const mine = generation.current;
    void mappingStatusOf(shown, id).then((status) => {
      if (mine === generation.current) setMapped(status);
    });
  };

  return (
    <div class="screen screen-libraries">
      <Header actions={<ServerInfo server={server} />}>
        <BackButton onBack={onBack} />
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Select Library</h1>
        {loading && <p class="status-line text-secondary">Loading libraries…</p>}
        {error !== null && <LoadError text={error} onSignedIn={() => setAttempt((n) => n + 1)} />}
        <section class="card">
          <div class="card-head">
            <h2 class="card-title">
              <ServerIcon />
              <span>Libraries</span>
            </h2>
            <button type="button" class="btn map-paths" onClick={() => setDialogOpen(true)}>
              Map Paths
            </button>
          </div>
          {libraries.length === 0 && !loading && error === null ? (
            <p class="text-secondary empty-line">No libraries found.</p>
          ) : (
            <div class="library-grid">
              {libraries.map((library) => {
                const isMapped = mapped[library.key] === true;
                return (
                  <div class="library-tile" key={library.key} data-key={library.key}>
                    <div class="library-tile-main">
                      <div class="library-title">{library.title}</div>
                      {isMapped ? (
                        <span class="badge badge-mapped">
                          <MappedIcon size={14} />
                          Mapped
                        </span>
                      ) : (
                        <span class="badge badge-unmapped">
                          <WarningIcon size={14} />
                          Needs Mapping
                        </span>
                      )}
                      <div class="library-meta">
                        {`${library.type} \u2014 Section ${library.key} \u2014 ${library.roots.length} root(s)`}
                      </div>
                    </div>
                    <button
                      type="button"
                      class="btn btn-accent library-open"
                      disabled={!isMapped}
                      onClick={() => onSelectLibrary(library)}
                    >
                      <span>Open</span>
                      <ArrowRightIcon />
                    </button>
                  </div>
                );
              })}
            </div>
          )}
        </section>
      </main>
      {dialogOpen && (
        <PathMappingDialog
          serverId={id}
          libraries={libraries}
          onSaved={refreshStatus}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </div>
  );
}
