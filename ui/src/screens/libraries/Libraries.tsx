// Libraries: the chosen server's library sections, whether each is mapped to a local folder, the
// path-mapping dialog, and the way into a mapped library.
import { useState } from 'preact/hooks';
import { type PlexLibraryDto, type PlexServerDto } from '../../ipc';
import { BackButton, Header } from '../../components/Header';
import { LoadError } from '../../components/LoadError';
import { ArrowRightIcon, MappedIcon, ServerIcon, WarningIcon } from '../../components/icons';
import { PathMappingDialog } from '../../components/mapping/PathMappingDialog';
import { ServerInfo } from '../../components/ServerInfo';
import { LibrariesStore } from '../../state/libraries';
import { settingsDocument } from '../../state/settings';
import { useAccountToken } from '../../state/session';
import { useOwnedStore } from '../../state/store';
import { useScreenTitle } from '../title';
import './libraries.css';

export interface LibrariesProps {
  server: PlexServerDto;
  onBack: () => void;
  onSelectLibrary: (library: PlexLibraryDto) => void;
}

export function Libraries({ server, onBack, onSelectLibrary }: LibrariesProps) {
  useScreenTitle('Libraries');
  const account = useAccountToken();
  const store = useOwnedStore(
    () =>
      new LibrariesStore({
        server,
        token: account.read,
        documents: settingsDocument(),
      }),
    (s) => void s.load(),
  );
  const { libraries, loading, error } = store.state;
  const mapped = store.mapped;
  const missing = store.missingFolders;
  const silent = store.silentFolders;
  const [dialogOpen, setDialogOpen] = useState(false);

  return (
    <div class="screen screen-libraries">
      <Header actions={<ServerInfo server={server} />}>
        <BackButton onBack={onBack} />
      </Header>
      <main class="screen-body">
        <h1 class="screen-heading">Select Library</h1>
        {loading && <p class="status-line text-secondary">Loading libraries…</p>}
        {error !== null && <LoadError text={error} onSignedIn={() => void store.load()} />}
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
                const gone = missing[library.key];
                const still = silent[library.key];
                return (
                  <div class="library-tile" key={library.key} data-key={library.key}>
                    <div class="library-tile-main">
                      <div class="library-title">{library.title}</div>
                      {isMapped && gone ? (
                        <span
                          class="badge badge-unmapped badge-folder-missing"
                          title={`${gone.join(', ')} ${gone.length > 1 ? 'do' : 'does'} not exist or ${gone.length > 1 ? 'are not folders' : 'is not a folder'}: renames there would fail.`}
                        >
                          <WarningIcon size={14} />
                          Folder missing
                        </span>
                      ) : isMapped && still ? (
                        <span
                          class="badge badge-unmapped badge-folder-silent"
                          title={`${still.join(', ')} did not answer in time (a network share that stopped answering?): renames there would wait for it.`}
                        >
                          <WarningIcon size={14} />
                          Not answering
                        </span>
                      ) : isMapped ? (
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
          serverId={store.serverId}
          libraries={libraries}
          onSaved={() => {}}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </div>
  );
}
