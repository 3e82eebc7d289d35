// Which password a file is opened with.

/** The file's own password when not empty, else the global one when not empty, else none. */
export function passwordFor(path: string, filePasswords: Readonly<Record<string, string>>, globalPassword: string): string | null {
  const own = Object.prototype.hasOwnProperty.call(filePasswords, path) ? filePasswords[path] : "";
  if (own) return own;
  return globalPassword ? globalPassword : null;
}

/** The entries whose text is not empty: an erased password leaves the global one in force. */
export function nonEmptyPasswords(filePasswords: Readonly<Record<string, string>>): Record<string, string> {
  const kept: Record<string, string> = {};
  for (const [path, password] of Object.entries(filePasswords)) if (password) kept[path] = password;
  return kept;
}
