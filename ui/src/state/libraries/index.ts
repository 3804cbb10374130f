export * from './records';
export * from './store';
export * from './folderTest';
