import fs from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, exists, expectedSize, filesBelow, invokeCli, type App } from './harness';
import {
  answerOf,
  card,
  cardSize,
  cardTag,
  expectedRows,
  foldersPerTest,
  onPath,
  putAll,
  shownRows,
  startWithEnv,
  type Place,
} from './tool-caches';

interface DevToolsAnswer {
  tools: Array<{ tool: string; cache_paths: Array<{ path: string; size_bytes: number }> }>;
}

/**
 * Opens Dev Tools and scans. Docker and Podman are asked for their images and volumes
 * when installed: those objects are whatever the machine's engine holds, so the bytes
 * they add are read from the scan's answer rather than guessed. Where the engine's
 * storage folder is listed it already holds them, and they add nothing.
 */
async function scanDevTools(app: App): Promise<{ page: Page; engineObjects: number }> {
  const { page, origin } = app;
  await page.goto(`${origin}/#/devtools`);
  await page.getByRole('heading', { name: 'Scan Development Tools' }).waitFor();
  const answer = (await answerOf(page, 'scan_devtools', () =>
    page.getByRole('button', { name: 'Scan All', exact: true }).click(),
  )) as DevToolsAnswer;
  await page.getByText(/^Found .* across 6 tools \(\d+ms\)$/).waitFor();
  await app.ipcIdle();
  let engineObjects = 0;
  for (const tool of answer.tools) {
    if (tool.tool !== 'docker' && tool.tool !== 'podman') continue;
    if (tool.cache_paths.some((p) => p.path.startsWith('/'))) continue;
    for (const p of tool.cache_paths) engineObjects += p.size_bytes;
  }
  return { page, engineObjects };
}

async function foundTotal(page: Page, bytes: number): Promise<void> {
  const line = await page.getByRole('status').filter({ hasText: /^Found / }).textContent();
  expect(line?.replace(/ \(\d+ms\)$/, '')).toBe(`Found ${expectedSize(bytes)} across 6 tools`);
}

const safe = (p: string, description: string, bytes: number): Place => ({ path: p, description, bytes, tag: 'safe' });
const kept = (p: string, description: string, bytes: number): Place => ({ path: p, description, bytes, tag: null });

describe('dev tools on Linux', () => {
  const apps = appPerTest();
  const folders = foldersPerTest();

  it('finds each tool at its Linux place, has no Xcode card, and totals every byte once', async () => {
    const app = await startWithEnv(apps);
    const home = app.fixture.home;
    const at = (relative: string) => path.join(home, relative);
    const sizes = {
      sdk: await putAll({
        [at('Android/Sdk/platforms/android-34/android.jar')]: 31_000,
        [at('Android/Sdk/build-tools/34.0.0/aapt2')]: 2_100,
      }),
      avd: await putAll({ [at('.android/avd/Pixel_8.avd/userdata-qemu.img')]: 27_300 }),
      gradleCaches: await putAll({ [at('.gradle/caches/modules-2/files-2.1/androidx.core/core.aar')]: 14_400 }),
      gradleDaemon: await putAll({ [at('.gradle/daemon/8.7/daemon-1234.out.log')]: 1_500 }),
      gradleWrapper: await putAll({ [at('.gradle/wrapper/dists/gradle-8.7-bin/abc/gradle-8.7-bin.zip')]: 12_600 }),
      jetbrains: await putAll({ [at('.cache/JetBrains/IntelliJIdea2024.1/caches/content.dat')]: 9_700 }),
      vscodeCache: await putAll({ [at('.config/Code/Cache/Cache_Data/data_1')]: 3_800 }),
      vscodeData: await putAll({ [at('.config/Code/CachedData/1a2b3c/chrome/js/index.code')]: 4_900 }),
      vscodeVsix: await putAll({ [at('.config/Code/CachedExtensionVSIXs/ms-python.python-2024.4.1')]: 6_000 }),
      podman: await putAll({ [at('.local/share/containers/storage/overlay/abc/diff/bin/sh')]: 7_100 }),
      virtualbox: await putAll({ [at('VirtualBox VMs/debian/debian.vdi')]: 41_200 }),
      libvirt: await putAll({ [at('.local/share/libvirt/images/fedora.qcow2')]: 38_300 }),
      boxes: await putAll({ [at('.local/share/gnome-boxes/images/ubuntu-24.04')]: 22_400 }),
      vagrant: await putAll({ [at('.vagrant.d/boxes/generic-VAGRANTSLASH-debian12/4.3.12/virtualbox/box.vmdk')]: 19_500 }),
    };
    // The IDEs' settings tell that they are installed; they are not caches and count nowhere.
    await putAll({
      [at('.config/JetBrains/IntelliJIdea2024.1/options/ide.general.xml')]: 800,
      [at('.config/Code/User/settings.json')]: 900,
    });

    const tools: Array<{ name: string; installed: boolean; places: Place[] }> = [
      {
        name: 'Android Studio',
        installed: true,
        places: [
          kept(at('Android/Sdk'), 'Android SDK', sizes.sdk),
          safe(at('.android/avd'), 'Android Virtual Devices (AVD)', sizes.avd),
          // Gradle's caches and wrapper distributions are listed by Package Caches, not here.
          safe(at('.gradle/daemon'), 'Gradle daemon logs and registry', sizes.gradleDaemon),
        ],
      },
      { name: 'JetBrains', installed: true, places: [safe(at('.cache/JetBrains'), 'JetBrains IDE caches', sizes.jetbrains)] },
      {
        name: 'VS Code',
        installed: true,
        places: [
          safe(at('.config/Code/Cache'), 'VS Code cache', sizes.vscodeCache),
          safe(at('.config/Code/CachedData'), 'VS Code cached data', sizes.vscodeData),
          safe(at('.config/Code/CachedExtensionVSIXs'), 'VS Code cached extension packages', sizes.vscodeVsix),
        ],
      },
      {
        name: 'Podman',
        installed: await onPath('podman'),
        places: [kept(at('.local/share/containers/storage'), 'Podman storage (contains all Podman data)', sizes.podman)],
      },
      {
        name: 'Virtual Machines',
        installed: true,
        places: [
          kept(at('VirtualBox VMs'), 'VirtualBox VMs', sizes.virtualbox),
          kept(at('.local/share/libvirt/images'), 'libvirt VM images', sizes.libvirt),
          kept(at('.local/share/gnome-boxes/images'), 'GNOME Boxes VMs', sizes.boxes),
          kept(at('.vagrant.d/boxes'), 'Vagrant boxes', sizes.vagrant),
        ],
      },
    ];

    const { page, engineObjects } = await scanDevTools(app);
    for (const tool of tools) {
      // Podman may list its engine's objects before its storage folder; the folder is what is checked.
      const rows = (await shownRows(page, tool.name)).filter((r) => !r.path.startsWith('podman://'));
      expect(rows, tool.name).toEqual(expectedRows(tool.places));
      expect(await cardSize(page, tool.name), tool.name).toBe(expectedSize(tool.places.reduce((s, p) => s + p.bytes, 0)));
      expect(await cardTag(page, tool.name), tool.name).toBe(tool.installed ? 'Installed' : 'Not found');
    }
    // No Xcode on Linux: no card for it.
    expect(await card(page, 'Xcode').count()).toBe(0);
    expect(await cardTag(page, 'Docker')).toBe((await onPath('docker')) ? 'Installed' : 'Not found');

    const fixtureBytes = Object.values(sizes).reduce((s, n) => s + n, 0) - sizes.gradleCaches - sizes.gradleWrapper;
    await foundTotal(page, fixtureBytes + engineObjects);
    await app.screenshot('devtools-linux');
  });

  it('follows the tools’ variables and counts a linked, repeated or nested place once', async () => {
    const { app, page, out, sizes, sdk, engineObjects } = await scanMovedAndroid();
    expect(await shownRows(page, 'Android Studio')).toEqual(
      expectedRows([
        // ~/Android/Sdk is a link to the folder the variables name: one place, listed once.
        kept(out('android-sdk'), 'Android SDK', sdk),
        safe(out('android-sdk/user/avd'), 'Android Virtual Devices (AVD)', sizes.avd),
      ]),
    );
    // The emulator's folder is inside the SDK the variables name: the SDK counts once. Gradle's
    // caches, moved or not, are Package Caches'.
    const android = sdk;
    expect(await cardSize(page, 'Android Studio')).toBe(expectedSize(android));
    expect(await shownRows(page, 'Virtual Machines')).toEqual(
      expectedRows([kept(out('vagrant/boxes'), 'Vagrant boxes', sizes.vagrant)]),
    );
    await foundTotal(page, android + sizes.vagrant + engineObjects);
    await app.screenshot('devtools-linux-variables');

    // The SDK and the emulator's folder inside it ticked together: its bytes offered once.
    await page.getByRole('checkbox', { name: out('android-sdk'), exact: true }).check();
    await page.getByRole('checkbox', { name: out('android-sdk/user/avd'), exact: true }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(sdk)})`, exact: true }).waitFor();
  });

  // Cleaning a listed place that is a link removes only the link (the guarded removal never
  // follows it), so only the link's own bytes may be reported freed.
  it('reports only the link as freed when the cleaned place is a link', async () => {
    const { app, out, at, sdk } = await scanMovedAndroid();
    const link = at('Android/Sdk');
    const linkSize = (await fs.lstat(link)).size;
    const result = (await invokeCli(app.fixture.home, 'clean_devtool_cache', { path: link, dryRun: false })) as {
      bytes_freed: number;
      errors: string[];
    };
    expect(result.errors).toEqual([]);
    expect(await exists(link)).toBe(false);
    expect(Object.values(await filesBelow(out('android-sdk'))).reduce((s, n) => s + n, 0)).toBe(sdk);
    expect(result.bytes_freed).toBe(linkSize);
  });

  it('says Docker is installed but not running when its daemon does not answer, and nothing when Podman\'s does', async () => {
    // Stand-ins for the two engines, found first on the search path: Docker's client cannot
    // reach its daemon; Podman answers with no objects.
    const bin = await folders.make();
    await fs.writeFile(
      path.join(bin, 'docker'),
      '#!/bin/sh\necho "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?" >&2\nexit 1\n',
      { mode: 0o755 },
    );
    await fs.writeFile(path.join(bin, 'podman'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
    const app = await apps.start({ pathPrefix: bin });
    const { page } = await scanDevTools(app);

    expect(await cardTag(page, 'Docker')).toBe('Installed');
    expect(await card(page, 'Docker').getByRole('note').textContent()).toBe('Docker is installed but not running');
    expect(await cardTag(page, 'Podman')).toBe('Installed');
    expect(await card(page, 'Podman').getByRole('note').count()).toBe(0);
    for (const name of ['Android Studio', 'Virtual Machines']) {
      expect(await card(page, name).getByRole('note').count(), name).toBe(0);
    }
    await app.screenshot('docker-not-running');
  });

  /**
   * The Android SDK, the emulator's files, Gradle and Vagrant moved by their variables
   * to a folder outside the home, the default SDK folder a link to the moved one, and
   * Gradle's old caches still in the default place; then a scan.
   */
  async function scanMovedAndroid() {
    const elsewhere = await folders.make();
    const out = (relative: string) => path.join(elsewhere, relative);
    const app = await startWithEnv(apps, {
      // Both names of the SDK variable set to one folder, one with a trailing slash.
      ANDROID_HOME: `${out('android-sdk')}/`,
      ANDROID_SDK_ROOT: out('android-sdk'),
      // The emulator's files kept inside the SDK folder.
      ANDROID_USER_HOME: out('android-sdk/user'),
      GRADLE_USER_HOME: out('gradle-home'),
      VAGRANT_HOME: out('vagrant'),
    });
    const home = app.fixture.home;
    const at = (relative: string) => path.join(home, relative);
    const sizes = {
      sdkOwn: await putAll({ [out('android-sdk/platforms/android-35/android.jar')]: 33_300 }),
      avd: await putAll({ [out('android-sdk/user/avd/Pixel_9.avd/userdata-qemu.img')]: 21_100 }),
      gradleCaches: await putAll({ [out('gradle-home/caches/transforms-4/abc/classes.jar')]: 11_700 }),
      // What Gradle stored before GRADLE_USER_HOME was set stays in the default place.
      oldGradleCaches: await putAll({ [at('.gradle/caches/modules-2/files-2.1/old/old.jar')]: 5_900 }),
      vagrant: await putAll({ [out('vagrant/boxes/bento-VAGRANTSLASH-ubuntu/202404.23.0/libvirt/box.img')]: 17_300 }),
    };
    await fs.mkdir(at('Android'), { recursive: true });
    await fs.symlink(out('android-sdk'), at('Android/Sdk'));
    const { page, engineObjects } = await scanDevTools(app);
    return { app, page, out, at, sizes, sdk: sizes.sdkOwn + sizes.avd, engineObjects };
  }
});
