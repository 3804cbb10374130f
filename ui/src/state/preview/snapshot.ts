// The description of the Preview that "Export snapshot" hands to the diagnostics writer.
import type { PlexLibraryDto, PlexServerDto } from '../../ipc';
import type { ProposalRow } from '../../proposals';
import type { ShowRecord } from '../flow';
import type { UiSettings } from '../settings';
import type { SeasonChoice } from './view';

export type StatusFilter = 'all' | 'good' | 'warning' | 'error' | 'unmatched';

export interface SnapshotInput {
  server: Pick<PlexServerDto, 'name' | 'address'>;
  library: Pick<PlexLibraryDto, 'key' | 'title' | 'type'>;
  currentShow: ShowRecord | null;
  page: number;
  pageSize: number;
  statusFilter: StatusFilter;
  searchQuery: string;
  selectedSeason: SeasonChoice;
  availableSeasons: readonly number[];
  settings: UiSettings;
  displayed: readonly ProposalRow[];
}

function rowMetadata(row: ProposalRow) {
  const meta = row.metadata;
  if (!meta) return null;
  return {
    type: meta.type,
    ratingKey: meta.ratingKey,
    title: meta.type === 'music' ? meta.track : meta.title,
    showTitle: meta.type === 'episode' ? meta.showTitle : undefined,
    season: meta.type === 'episode' ? meta.season : undefined,
    index: meta.type === 'episode' ? meta.index : undefined,
  };
}

/** The snapshot as plain JSON: members without a value are left out. */
export function previewSnapshot(input: SnapshotInput): Record<string, unknown> {
  return JSON.parse(JSON.stringify(snapshotOf(input)));
}

function snapshotOf(input: SnapshotInput) {
  const { settings } = input;
  const general = settings.general ?? ({} as Partial<UiSettings['general']>);
  return {
    server: { name: input.server.name, address: input.server.address },
    library: { key: input.library.key, title: input.library.title, type: input.library.type },
    currentShow: input.currentShow ?? null,
    page: input.page,
    pageSize: input.pageSize,
    statusFilter: input.statusFilter,
    searchQuery: input.searchQuery,
    selectedSeason: input.selectedSeason,
    availableSeasons: [...input.availableSeasons],
    settings: {
      general: {
        encoding: general.encoding,
        conflictHandling: general.conflictHandling,
        safety: general.safety,
      },
      templates: settings.templates,
      movies: settings.movies,
      tv: settings.tv,
      music: settings.music,
      misc: settings.misc,
    },
    preview: {
      total_rows: input.displayed.length,
      rows: input.displayed.map((row) => ({
        id: row.id,
        kind: row.kind,
        status: row.status,
        flags: row.flags,
        filePath: row.filePath,
        proposed: row.proposed,
        metadata: rowMetadata(row),
      })),
    },
  };
}
