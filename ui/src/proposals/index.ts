// The rename proposal engine: one ProposalRow per movie, episode or music track.
export * from './types';
export { checkFileName, escapesLibrary, type FileNameCheck } from './checks';
export { proposeMovie } from './movie';
export { proposeEpisode, UNKNOWN_NUMBERS } from './episode';
export { ARTIST_ALBUM_TRACK_TEMPLATE, proposeTrack } from './track';
export { FIRST_GROUP, GROUP, MAX_CALLS_IN_FLIGHT, proposeAll, type ProposalJob, type ProposalsContext } from './batch';
export { commandBackend } from './backend';
