// The 39 commands of the backend with their argument and answer types. `invoke` takes its types
// from here, so a misspelt command, a missing argument or an unknown key fails to compile.
import type { UiSettings } from '../types/settings';

// ---- Records ----------------------------------------------------------------------------------

export interface PlexServerDto {
  name: string;
  address: string;
  machineIdentifier: string | null;
  owned: boolean | null;
}

export interface PlexLibraryDto {
  key: string;
  type: string;
  title: string;
  roots: string[];
}

export interface ScanResult {
  ip: string;
  address: string;
  reachable: boolean;
  is_plex: boolean;
  name: string | null;
  details: string | null;
}

export interface ScanProgress {
  run_id: string | null;
  result: ScanResult;
}

export type LoginStatus = 'pending' | 'authorized' | 'error' | 'expired' | 'idle';

export interface LoginStartResult {
  status: 'pending';
  code: string;
  client_id: string;
  auth_url: string;
}

export interface LoginStatusResponse {
  status: LoginStatus;
  token: string | null;
}

export interface PathMapping {
  server_id: string;
  plex_root: string;
  local_root: string;
  platform?: string | null;
}

export interface PathMappingDto {
  serverId: string;
  plexRoot: string;
  localRoot: string;
  platform?: string | null;
}

// The settings document: the page writes parts of it and the backend merges them in.
export interface SettingsDocument {
  ui?: UiSettings;
  discovery?: { servers?: PlexServerDto[]; lastSelectedAddress?: string | null };
  auth?: { plexToken?: string | null };
  pathMappings?: PathMapping[];
}

export interface ShowMappingData {
  isMapped: boolean;
  location: string;
  lastChecked: number;
  posterUrl?: string | null;
  cachedPosterUrl?: string | null;
  year?: number | null;
  genre?: string | null;
  studio?: string | null;
  creators?: string[] | null;
  yearsRunning?: string | null;
}

export interface ShowMappingCache {
  lastUpdated: number;
  mappingsChecksum: string;
  shows: Record<string, ShowMappingData>;
}

export interface MappingTestResult {
  ok: boolean;
  exists: boolean;
  writable: boolean;
  details: string;
  /**
   * False when the folder's file system gave no answer within the backend's time limit (a
   * network share whose server stopped answering); absent from older answers.
   */
  answering?: boolean;
}

export interface CharacterReplacement {
  separators: string;
  quotes: string;
  wildcards: string;
  brackets: string;
  general: string;
}

export interface MovieDestinationItem {
  rating_key: string;
  original_path: string;
  base_name: string;
  title: string;
  year?: number | null;
}

export interface MovieDestinationRequest {
  // Placement reads only `movies.ownFolderPerMovie`; without `movies` it answers "Missing movie
  // settings".
  settings: { movies: { ownFolderPerMovie?: boolean } };
  library_roots: readonly string[];
  items: MovieDestinationItem[];
}

export interface MovieDestinationResponseItem {
  rating_key: string;
  proposed: string;
}

export interface RenameOperation {
  operation_type: 'rename' | 'move' | 'convert';
  original_path: string;
  new_path: string;
  backup_path: string | null;
  operation_id: string;
}

export interface ApplyRenamesRequest {
  operations: RenameOperation[];
  server_id: string;
  _settings: UiSettings | null;
}

export interface PreviewRenamesRequest {
  library_id: string;
  scope: string[];
  settings: UiSettings;
  server_id: string;
}

export interface ApplyResult {
  success: boolean;
  operations_applied: number;
  operations_failed: number;
  rollback_log_path: string;
  errors: string[];
}

export interface PreviewResult {
  video_operations: RenameOperation[];
  subtitle_operations: RenameOperation[];
  warnings: string[];
  blocking_errors: string[];
  /** Scope paths, as given, that the mappings lead to where no file is (video preview only). */
  missing_paths?: string[];
}

export interface CleanupEmptyFoldersRequest {
  server_id: string;
  original_paths: string[];
}

export interface CleanupEmptyFoldersResult {
  removed_directories: string[];
  errors: string[];
}

// One media item of a content read. Members are the server's own and may be missing.
export interface MediaPart {
  file?: string;
  [key: string]: unknown;
}

export interface MediaItem {
  ratingKey?: string;
  key?: string;
  title?: string;
  year?: number;
  edition?: string;
  editionTitle?: string;
  genre?: string;
  contentRating?: string;
  studio?: string;
  director?: string;
  writer?: string;
  country?: string;
  tagline?: string;
  summary?: string;
  thumb?: string;
  guid?: string;
  index?: number;
  parentIndex?: number;
  parentTitle?: string;
  grandparentTitle?: string;
  Collection?: Array<{ tag?: string }>;
  Media?: Array<{ Part?: MediaPart[]; [key: string]: unknown }>;
  [key: string]: unknown;
}

export interface Hub {
  sectionId?: number | string;
  librarySectionID?: number | string;
  type?: string;
  Directory?: MediaItem[];
  Metadata?: MediaItem[];
  [key: string]: unknown;
}

// The content reads hand on whatever the server sent (or its text under `_raw`, or a bare
// string), so the page has to look before it reads.
export type ContentAnswer =
  | { MediaContainer?: { Metadata?: MediaItem[]; Directory?: MediaItem[]; Hub?: Hub[]; [key: string]: unknown } }
  | { _raw: string }
  | string;

// ---- The command map --------------------------------------------------------------------------

type NoArgs = Record<string, never>;

interface Cmd<A, R> {
  args: A;
  answer: R;
}

type ShowCacheKey = { serverId: string; libraryId: string };
type Paged = { token?: string | null; start?: number | null; size?: number | null };

export interface Commands {
  // application core
  get_settings: Cmd<NoArgs, unknown>;
  save_settings: Cmd<{ settings: SettingsDocument }, null>;
  load_show_mapping_cache: Cmd<ShowCacheKey, ShowMappingCache | null>;
  save_show_mapping_cache: Cmd<ShowCacheKey & { cache: ShowMappingCache }, null>;
  invalidate_show_mapping_cache: Cmd<ShowCacheKey, null>;
  clear_all_show_mapping_caches: Cmd<NoArgs, null>;
  get_cache_directory_path: Cmd<NoArgs, string>;
  get_logs_directory_path: Cmd<NoArgs, string>;
  generate_mappings_checksum_cmd: Cmd<{ serverId: string; mappings: PathMappingDto[] }, string>;
  export_preview_snapshot: Cmd<{ snapshot: unknown }, string>;
  export_diagnostic_bundle: Cmd<NoArgs, string>;
  export_diagnostic_bundle_zip: Cmd<{ targetPath: string }, string>;
  write_text_file: Cmd<{ path: string; contents: string }, null>;
  // server client
  plex_discover: Cmd<{ hints?: string[] | null }, PlexServerDto[]>;
  plex_scan_subnet: Cmd<
    {
      timeoutMs?: number | null;
      maxHosts?: number | null;
      includeHttps?: boolean | null;
      runId?: string | null;
      hosts?: string[] | null;
      port?: number | null;
    },
    ScanResult[]
  >;
  plex_login: Cmd<NoArgs, LoginStartResult>;
  plex_login_status: Cmd<NoArgs, LoginStatusResponse>;
  plex_logout: Cmd<NoArgs, null>;
  secure_save_token: Cmd<{ token: string }, null>;
  secure_get_token: Cmd<NoArgs, string | null>;
  secure_clear_token: Cmd<NoArgs, null>;
  list_libraries: Cmd<{ server: string; token?: string | null }, PlexLibraryDto[]>;
  fetch_library_content: Cmd<{ server: string; libraryKey: string } & Paged, ContentAnswer>;
  fetch_tv_shows: Cmd<{ server: string; libraryKey: string; query?: string | null } & Paged, ContentAnswer>;
  fetch_show_episodes: Cmd<{ server: string; showRatingKey: string } & Paged, ContentAnswer>;
  search_content: Cmd<
    { server: string; query: string; sectionId?: number | null; limit?: number | null; token?: string | null },
    ContentAnswer
  >;
  fetch_collections: Cmd<{ server: string; libraryKey: string; token?: string | null }, unknown>;
  fetch_collection_items: Cmd<{ server: string; collectionRatingKey: string; token?: string | null }, unknown>;
  fetch_plex_image: Cmd<{ serverUrl: string; imagePath: string; token?: string | null }, string>;
  // renaming engine
  test_mapping: Cmd<{ serverId: string; plexRoot: string; localRoot: string }, MappingTestResult>;
  sanitize_filename_cmd: Cmd<{ filename: string; settings: CharacterReplacement }, string>;
  sanitize_filenames_cmd: Cmd<{ filenames: string[]; settings: CharacterReplacement }, string[]>;
  compute_movie_destinations: Cmd<{ request: MovieDestinationRequest }, MovieDestinationResponseItem[]>;
  preview_video_renames: Cmd<{ request: PreviewRenamesRequest }, PreviewResult>;
  apply_video_renames: Cmd<{ request: ApplyRenamesRequest }, ApplyResult>;
  cleanup_empty_folders: Cmd<{ request: CleanupEmptyFoldersRequest }, CleanupEmptyFoldersResult>;
  undo_last_rename: Cmd<NoArgs, ApplyResult>;
  preview_renames: Cmd<{ request: PreviewRenamesRequest }, PreviewResult>;
  apply_renames: Cmd<{ request: ApplyRenamesRequest }, ApplyResult>;
}

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]['args'];
export type AnswerOf<K extends CommandName> = Commands[K]['answer'];

// Commands whose arguments are all optional may be called without an argument object.
export type ArgList<K extends CommandName> =
  Record<never, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// Every command of the map, for the test that keeps it in step with the backend's table.
export const COMMAND_NAMES = [
  'get_settings',
  'save_settings',
  'load_show_mapping_cache',
  'save_show_mapping_cache',
  'invalidate_show_mapping_cache',
  'clear_all_show_mapping_caches',
  'get_cache_directory_path',
  'get_logs_directory_path',
  'generate_mappings_checksum_cmd',
  'export_preview_snapshot',
  'export_diagnostic_bundle',
  'export_diagnostic_bundle_zip',
  'write_text_file',
  'plex_discover',
  'plex_scan_subnet',
  'plex_login',
  'plex_login_status',
  'plex_logout',
  'secure_save_token',
  'secure_get_token',
  'secure_clear_token',
  'list_libraries',
  'fetch_library_content',
  'fetch_tv_shows',
  'fetch_show_episodes',
  'search_content',
  'fetch_collections',
  'fetch_collection_items',
  'fetch_plex_image',
  'test_mapping',
  'sanitize_filename_cmd',
  'sanitize_filenames_cmd',
  'compute_movie_destinations',
  'preview_video_renames',
  'apply_video_renames',
  'cleanup_empty_folders',
  'undo_last_rename',
  'preview_renames',
  'apply_renames',
] as const satisfies readonly CommandName[];

// Fails to compile when the list above misses a command of the map.
type Missing = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
const allListed: [Missing] extends [never] ? true : Missing = true;
void allListed;
