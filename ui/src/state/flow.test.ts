import { describe, expect, it } from 'vitest';
import type { PlexLibraryDto, PlexServerDto } from '../ipc';
import { drawnScreen, flowReducer, initialFlow, type FlowEvent, type FlowState } from './flow';

const server: PlexServerDto = { name: 'Den', address: 'http://127.0.0.1:32400', machineIdentifier: 'm1', owned: true };
const other: PlexServerDto = { ...server, name: 'Attic', address: 'http://127.0.0.2:32400' };
const shows: PlexLibraryDto = { key: '2', type: 'show', title: 'TV', roots: ['/tv'] };
const movies: PlexLibraryDto = { key: '1', type: 'movie', title: 'Films', roots: ['/films'] };
const music: PlexLibraryDto = { key: '3', type: 'artist', title: 'Music', roots: ['/music'] };

const at = (changes: Partial<FlowState>): FlowState => ({ ...initialFlow, ...changes });

describe('screen flow', () => {
  it.each<[string, FlowState, FlowEvent, Partial<FlowState>]>([
    ['Home hands over a server', at({}), { type: 'selectServer', server }, { screen: 'libraries', server }],
    [
      'Home replaces the chosen server',
      at({ server, library: movies }),
      { type: 'selectServer', server: other },
      { screen: 'libraries', server: other, library: movies },
    ],
    ['Back from Libraries', at({ screen: 'libraries', server }), { type: 'back' }, { screen: 'home', server }],
    [
      'a show library opens Shows',
      at({ screen: 'libraries', server }),
      { type: 'selectLibrary', library: shows },
      { screen: 'shows', library: shows },
    ],
    [
      'a movie library opens Preview from Libraries',
      at({ screen: 'libraries', server, previewOrigin: 'shows' }),
      { type: 'selectLibrary', library: movies },
      { screen: 'preview', library: movies, previewOrigin: 'libraries' },
    ],
    [
      'a music library opens Preview too',
      at({ screen: 'libraries', server }),
      { type: 'selectLibrary', library: music },
      { screen: 'preview', library: music, previewOrigin: 'libraries' },
    ],
    ['Back from Shows', at({ screen: 'shows', server, library: shows }), { type: 'back' }, { screen: 'libraries' }],
    [
      'a show opens Preview from Shows',
      at({ screen: 'shows', server, library: shows }),
      { type: 'selectShow' },
      { screen: 'preview', previewOrigin: 'shows' },
    ],
    [
      'Back from a Preview reached through Shows',
      at({ screen: 'preview', server, library: shows, previewOrigin: 'shows' }),
      { type: 'back' },
      { screen: 'shows' },
    ],
    [
      'Back from a Preview reached from Libraries',
      at({ screen: 'preview', server, library: movies }),
      { type: 'back' },
      { screen: 'libraries' },
    ],
    ['Back on Home changes nothing', at({}), { type: 'back' }, {}],
    [
      'going Home keeps server and library',
      at({ screen: 'preview', server, library: movies }),
      { type: 'goHome' },
      { screen: 'home', server, library: movies },
    ],
    [
      'Settings opens over any screen',
      at({ screen: 'preview', server, library: movies }),
      { type: 'openSettings' },
      { screen: 'preview', settingsOpen: true },
    ],
    [
      'closing Settings keeps the screen',
      at({ screen: 'preview', server, library: movies, settingsOpen: true }),
      { type: 'closeSettings' },
      { screen: 'preview', settingsOpen: false },
    ],
  ])('%s', (_, state, event, expected) => {
    const before = JSON.stringify(state);
    expect(flowReducer(state, event)).toEqual({ ...state, ...expected });
    expect(JSON.stringify(state)).toBe(before);
  });

  it.each<[FlowState, string]>([
    [at({}), 'home'],
    [at({ screen: 'libraries', server }), 'libraries'],
    [at({ screen: 'libraries' }), 'home'],
    [at({ screen: 'shows', server, library: shows }), 'shows'],
    [at({ screen: 'shows', server }), 'home'],
    [at({ screen: 'shows', library: shows }), 'home'],
    [at({ screen: 'preview', server, library: movies }), 'preview'],
    [at({ screen: 'preview', server }), 'home'],
  ])('draws %j as %s', (state, screen) => {
    expect(drawnScreen(state)).toBe(screen);
  });
});
