// Rules of the Dev Tools screen, kept apart from drawing so they can be tested.
import { removalQuestion, type Noun, type RemovalWords } from '../../lib/removalWords';
import type { DevToolCachePath, DevToolInfo } from '../../lib/records';

const TOOL_NAMES: Record<string, string> = {
  xcode: 'Xcode',
  android_studio: 'Android Studio',
  docker: 'Docker',
  podman: 'Podman',
  jetbrains: 'JetBrains',
  vscode: 'VS Code',
  virtual_machines: 'Virtual Machines',
};

export function toolName(tool: string): string {
  return TOOL_NAMES[tool] ?? tool;
}

/**
 * Docker's and Podman's images, containers and volumes are reported as
 * "docker://…" / "podman://…" entries: objects inside the engine's own storage, not
 * folders, so they are shown for their size but cannot be deleted from here.
 */
export function canTick(path: DevToolCachePath): boolean {
  return !path.path.startsWith('docker://') && !path.path.startsWith('podman://');
}

/** Only a folder or file can be kept: an engine's object is not a place on disk. */
export function canKeep(path: DevToolCachePath): boolean {
  return path.path.startsWith('/');
}

/** Every location, in the order the cards show them. */
export function listedPaths(tools: readonly DevToolInfo[]): DevToolCachePath[] {
  return tools.flatMap((t) => t.cache_paths ?? []);
}

export const CACHE_NOUN: Noun = { one: 'dev tool cache' };

export function cleanMessage(count: number, words: RemovalWords): string {
  return removalQuestion(words, count, CACHE_NOUN);
}

/**
 * Said on a container tool's card when it is installed but its daemon did not answer:
 * its images and volumes exist but cannot be counted. Null otherwise (tools without a
 * daemon, and back ends that do not report it).
 */
export function serviceText(tool: DevToolInfo): string | null {
  return tool.is_installed && tool.service_running === false ? `${toolName(tool.tool)} is installed but not running` : null;
}
