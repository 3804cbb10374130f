// Preview: the proposed name of every file of one library (or one show), for review, selection
// and applying; undo and the snapshot export start here too.
import { useState } from 'preact/hooks';
import type { PlexLibraryDto, PlexServerDto } from '../../ipc';
import { Dropdown } from '../../components/controls';
import { BackButton, HomeButton, SettingsButton, ThemeButton } from '../../components/Header';
import { BoltIcon, BoxIcon, HelpIcon, InfoIcon, RefreshIcon, SearchIcon, WarningIcon } from '../../components/icons';
import { TemplateFieldReference } from '../../components/TemplateFieldReference';
import { serverId as serverIdOf } from '../../state/libraries';
import { showTitleOf } from '../../state/preview/load';
import { proceedLine } from '../../state/preview/messages';
import { PreviewStore } from '../../state/preview/store';
import { useOwnedStore } from '../../state/store';
import {
  PAGE_SIZES,
  isBlank,
  pageCount,
  pagerShown,
  seasonShown,
  type SeasonChoice,
  type StatusFilter,
} from '../../state/preview/tools';
import type { ProposalRow } from '../../proposals';
import { useAccountToken } from '../../state/session';
import { useSettings } from '../../state/settings';
import { PathMappingDialog } from '../../components/mapping/PathMappingDialog';
import { useColumnWidths } from './columns';
import { ApplyingOverlay, ConfirmUndoDialog, SummaryDialog } from './Dialogs';
import { EditMetadataDialog } from './EditMetadataDialog';
import { MetadataCard, useMetadataCard } from './MetadataCard';
import { Face, PreviewTable } from './Table';
import { useScreenTitle } from '../title';
import '../../components/info-tip.css';
import './preview.css';

export interface PreviewProps {
  server: PlexServerDto;
  library: PlexLibraryDto;
  onBack: () => void;
}

const TEMPLATE_PLACEHOLDERS: Record<string, string> = {
  movie: 'Movie template',
  show: 'Episode template',
};

function loadMoreTexts(type: string): { button: string; noun: string } | null {
  if (type === 'movie') return { button: 'Load more movies', noun: 'movies' };
  if (type === 'artist') return { button: 'Load more tracks', noun: 'tracks' };
  if (type === 'show') return { button: 'Load more episodes', noun: 'episodes' };
  return null;
}

const STATUS_OPTIONS: { value: StatusFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'good', label: 'Green' },
  { value: 'warning', label: 'Yellow' },
  { value: 'error', label: 'Red' },
  { value: 'unmatched', label: 'Unmatched' },
];

function loadingText(type: string): string {
  if (type === 'movie') return 'Loading movies…';
  if (type === 'show') return 'Loading episodes…';
  return 'Loading items…';
}

// A visit belongs to one server and library: another one is a new visit with fresh state, also
// when the frame draws the Preview again without showing another screen in between.
export function Preview(props: PreviewProps) {
  return <PreviewVisit key={`${props.server.address}\u0000${props.library.key}`} {...props} />;
}

function PreviewVisit({ server, library, onBack }: PreviewProps) {
  useScreenTitle('Preview');
  const settings = useSettings();
  const account = useAccountToken();
  const store = useOwnedStore(
    () => {
      const show = window.__initialShow ?? null;
      return new PreviewStore({
        server,
        serverId: serverIdOf(server),
        library: { ...library, roots: library.roots ?? [] },
        show,
        // A newer hand-over (another show picked meanwhile) stays for its own visit.
        showTaken: () => {
          if (window.__initialShow === show) delete window.__initialShow;
        },
        settings: settings.store,
        token: account.read,
      });
    },
    (preview) => preview.start(),
  );
  const [fieldsOpen, setFieldsOpen] = useState(false);
  const [mappingOpen, setMappingOpen] = useState(false);
  const [editing, setEditing] = useState<ProposalRow | null>(null);
  const columns = useColumnWidths();
  const card = useMetadataCard(server.address, account.read);

  const s = store.state;
  const view = store.view;
  const type = library.type;
  const roots = library.roots ?? [];
  const more = loadMoreTexts(type);
  const showMore = type === 'movie' || type === 'artist' || (type === 'show' && s.currentShow !== null);
  const busy = s.loading || s.computing;
  const searching = s.remote.searching;
  const showTitle = showTitleOf(s.currentShow);

  return (
    <div
      class="screen screen-preview"
      data-loading={String(s.loading)}
      data-computing={String(s.computing)}
      data-pending={String(s.pending)}
      data-checking={String(s.checking)}
    >
      <header
        class={
          s.localFolderMissing || s.localFolderSilent
            ? 'app-header preview-header preview-header-noted'
            : 'app-header preview-header'
        }
      >
        <div class="preview-header-left">
          <BackButton onBack={onBack} />
          <HomeButton />
        </div>
        <nav class="header-actions preview-actions">
          <button type="button" class="btn skip-reds" onClick={() => store.skipReds()}>
            <BoxIcon />
            <span>Skip Reds</span>
          </button>
          <button
            type="button"
            class="btn btn-accent proceed"
            disabled={view.proceedDisabled}
            aria-describedby={view.proceedCounts !== null ? 'proceed-line' : undefined}
            onClick={() => void store.proceed()}
          >
            <BoltIcon />
            <span>Proceed</span>
          </button>
          <button type="button" class="btn undo" onClick={() => store.askUndo()}>
            ↶ Undo
          </button>
          <button type="button" class="btn export-snapshot" onClick={() => void store.exportSnapshot()}>
            Export snapshot
          </button>
          <span class="template-box" style={{ '--template-grown': `${Math.max(store.template.length, 12) + 4}ch` }}>
            <input
              type="text"
              class="template-input mono"
              spellcheck={false}
              placeholder={TEMPLATE_PLACEHOLDERS[type] ?? 'Music template'}
              title={store.template}
              value={store.template}
              onInput={(e) => store.setTemplate(e.currentTarget.value)}
            />
          </span>
          <button
            type="button"
            class="btn btn-icon template-help"
            title="Show available template fields"
            aria-label="Show available template fields"
            onClick={() => setFieldsOpen(true)}
          >
            <HelpIcon />
          </button>
          <button type="button" class="btn template-reset" onClick={() => store.resetTemplate()}>
            Reset
          </button>
          <SettingsButton />
          <ThemeButton />
        </nav>
        {s.localFolderMissing && (
          <p class="preview-folder-missing" role="status">
            <WarningIcon size={16} />
            <span>{`Local folder missing: ${s.localFolder ?? ''} does not exist or is not a folder; renames there would fail.`}</span>
          </p>
        )}
        {s.localFolderSilent && !s.localFolderMissing && (
          <p class="preview-folder-missing preview-folder-silent" role="status">
            <WarningIcon size={16} />
            <span>{`Local folder not answering: ${s.localFolder ?? ''} did not answer in time (a network share that stopped answering?); renames there would wait for it.`}</span>
          </p>
        )}
      </header>

      <main class="screen-body preview-body">
        <div class="preview-tools">
          <button type="button" class="btn reload" title="Reload library" onClick={() => void store.reload()}>
            <RefreshIcon />
            <span>Reload</span>
          </button>
          {type === 'show' && s.currentShow !== null && s.availableSeasons.length >= 2 && (
            <label class="season-picker">
              <span>Season:</span>
              <Dropdown<number | string>
                value={seasonShown(s.season, s.availableSeasons)}
                ariaLabel="Season"
                options={[
                  ...s.availableSeasons.map((n) => ({ value: n, label: `Season ${n}` })),
                  { value: 'all', label: 'View all seasons' },
                ]}
                onChange={(value) => store.setSeason(value as SeasonChoice)}
              />
            </label>
          )}
          {more !== null && showMore && (
            <>
              <button
                type="button"
                class="btn load-more"
                disabled={busy || s.pending}
                onClick={() => void store.loadMore()}
              >
                {more.button}
              </button>
              <span class="info-tip loaded-tip" tabIndex={0} aria-label={`${s.rows.length} ${more.noun} loaded`}>
                <InfoIcon />
                <span class="info-panel">{`${s.rows.length} ${more.noun} loaded`}</span>
              </span>
            </>
          )}
          <div class="search-field preview-search">
            <SearchIcon class="search-icon" size={16} />
            <input
              type="text"
              placeholder="Search files..."
              aria-label="Search files"
              spellcheck={false}
              value={s.searchText}
              onInput={(e) => store.setSearchText(e.currentTarget.value)}
            />
            {s.searchText !== '' && (
              <button
                type="button"
                class="search-clear"
                aria-label="Clear search"
                onClick={() => store.setSearchText('')}
              >
                ×
              </button>
            )}
          </div>
          <span class="status-filter">
            {s.statusFilter === 'all' ? null : <Face status={s.statusFilter} tip={`Status: ${s.statusFilter}`} />}
            <Dropdown<StatusFilter>
              value={s.statusFilter}
              ariaLabel="Status filter"
              options={STATUS_OPTIONS}
              onChange={(value) => store.setStatusFilter(value)}
            />
          </span>
        </div>

        {view.proceedCounts !== null && (
          <p class="status-line proceed-line" id="proceed-line" aria-live="polite">
            {proceedLine(view.proceedCounts)}
          </p>
        )}
        {s.notice !== null && <p class="status-line preview-notice">{s.notice}</p>}
        {s.error !== null && <p class="status-line error-line preview-error">{`Error: ${s.error}`}</p>}

        <PreviewTable
          rows={view.pageRows}
          roots={roots}
          selection={s.selection}
          sent={s.sent}
          rowConflicts={view.plan.rowConflicts}
          subtitleConflicts={view.plan.subtitleConflicts}
          marks={view.marks}
          pageAllSelected={view.pageAllSelected}
          emptyText={
            busy || searching
              ? !isBlank(s.searchText) || searching
                ? 'Searching…'
                : loadingText(type)
              : 'No items to preview.'
          }
          onToggleRow={(row) => store.toggleRow(row)}
          onTogglePage={() => store.togglePage()}
          widths={columns.widths}
          tableRef={columns.tableRef}
          onResizeStart={columns.startDrag}
          onEnterCurrent={(row, cell) => row.metadata && card.show(row.metadata, cell)}
          onLeaveCurrent={card.hide}
          onEdit={(row) => {
            card.hide();
            setEditing(row);
          }}
        />

        {pagerShown(s.rows.length) && (
          <div class="preview-pager">
            <label class="pager-size">
              <span>Rows per page</span>
              <Dropdown<number>
                value={s.pageSize}
                ariaLabel="Rows per page"
                options={PAGE_SIZES.map((n) => ({ value: n, label: String(n) }))}
                onChange={(n) => store.setPageSize(n)}
              />
            </label>
            <span class="pager-count">
              {`${view.displayed.length} results • Page ${view.page} / ${pageCount(view.displayed.length, s.pageSize)}`}
            </span>
            <button
              type="button"
              class="btn pager-prev"
              disabled={view.page <= 1}
              onClick={() => store.setPage(view.page - 1)}
            >
              Prev
            </button>
            <button
              type="button"
              class="btn pager-next"
              disabled={view.page >= pageCount(view.displayed.length, s.pageSize)}
              onClick={() => store.setPage(view.page + 1)}
            >
              Next
            </button>
          </div>
        )}
      </main>

      <footer class="preview-footer">
        <span class="preview-footer-text">
          {`Server: ${server.name} — Library: ${library.title}`}
          {showTitle !== null && ` — Show: ${showTitle}`}
          {` — Local folder: ${s.localFolder ?? 'Not mapped'}`}
        </span>
        <button type="button" class="btn map-paths" onClick={() => setMappingOpen(true)}>
          Map Paths
        </button>
      </footer>

      {fieldsOpen && <TemplateFieldReference libraryType={type} onClose={() => setFieldsOpen(false)} />}
      {mappingOpen && (
        <PathMappingDialog
          serverId={serverIdOf(server)}
          libraries={[{ ...library, roots }]}
          onSaved={() => void store.refreshLocalFolder()}
          onClose={() => setMappingOpen(false)}
        />
      )}
      {s.applying !== null && <ApplyingOverlay count={s.applying} />}
      {s.summary !== null && s.applying === null && (
        <SummaryDialog
          summary={s.summary}
          cleanup={s.cleanup}
          cleaningUp={s.cleaningUp}
          onCleanup={() => void store.removeEmptyFolders()}
          onClose={() => store.closeSummary()}
        />
      )}
      <MetadataCard state={card.card} />
      {editing !== null && (
        <EditMetadataDialog
          row={editing}
          roots={roots}
          settings={settings.store.settings}
          update={settings.update}
          onSaved={() => void store.reload()}
          onClose={() => setEditing(null)}
        />
      )}
      {s.confirmingUndo && (
        <ConfirmUndoDialog onCancel={() => store.cancelUndo()} onConfirm={() => void store.undo()} />
      )}
    </div>
  );
}
