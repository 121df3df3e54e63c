import path from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appPerTest, expectedSize, type App } from './harness';
import {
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

/**
 * npm, when installed, is asked for its global packages during the scan and would
 * write its log and update check below ~/.npm while that folder is measured. With
 * these two settings it writes nothing there, so ~/.npm holds only the fixture's bytes.
 */
const QUIET_NPM = { npm_config_logs_max: '0', npm_config_update_notifier: 'false' };

/** A manager's card as the test expects it: its rows, and the total its head shows. */
interface Expected {
  manager: string;
  /** The programs whose presence makes it "Installed". */
  programs: string[];
  places: Place[];
  total: number;
}

const place = (p: string, description: string, bytes: number, safe: boolean): Place => ({
  path: p,
  description,
  bytes,
  tag: safe ? 'Safe to clean' : 'Use caution',
});

async function openPackages(app: App): Promise<Page> {
  const { page, origin } = app;
  await page.goto(`${origin}/#/packages`);
  await page.getByRole('region', { name: 'Summary' }).waitFor();
  await app.ipcIdle();
  return page;
}

async function checkCards(page: Page, expected: readonly Expected[]): Promise<void> {
  for (const m of expected) {
    expect(await shownRows(page, m.manager), m.manager).toEqual(expectedRows(m.places));
    expect(await cardSize(page, m.manager), m.manager).toBe(expectedSize(m.total));
    expect(await card(page, m.manager).getByText(`${m.places.length} ${m.places.length === 1 ? 'cache path' : 'cache paths'}`, { exact: true }).count(), m.manager).toBe(1);
    // A manager whose program is gone is still listed for the caches it left behind.
    expect(await cardTag(page, m.manager), m.manager).toBe((await onPath(...m.programs)) ? 'Installed' : 'Not Installed');
  }
}

async function totalShown(page: Page): Promise<string | null> {
  return page.getByRole('region', { name: 'Summary' }).locator('.cache-summary__value').textContent();
}

describe('package caches on Linux', () => {
  const apps = appPerTest();
  const folders = foldersPerTest();

  it('lists every manager at its Linux place and counts Homebrew downloads inside its cache once', async () => {
    const app = await startWithEnv(apps, QUIET_NPM);
    const home = app.fixture.home;
    const at = (relative: string) => path.join(home, relative);
    const sizes = {
      npm: await putAll({ [at('.npm/_cacache/content-v2/sha512/ab/cd/blob')]: 6100 }),
      pip: await putAll({ [at('.cache/pip/http-v2/a/b/c/blob.body')]: 7200 }),
      cargoRegistry: await putAll({ [at('.cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.200.crate')]: 8300 }),
      cargoGit: await putAll({ [at('.cargo/git/db/regex-1a2b3c/objects/pack/pack-1.pack')]: 9400 }),
      // The module cache holds the downloads (cache/download) and the unpacked sources beside them.
      goModules: await putAll({
        [at('go/pkg/mod/cache/download/golang.org/x/text/@v/v0.14.0.zip')]: 10_500,
        [at('go/pkg/mod/golang.org/x/text@v0.14.0/doc.go')]: 11_600,
      }),
      goBuild: await putAll({ [at('.cache/go-build/ab/abcdef0123-d')]: 12_700 }),
      brewApi: await putAll({ [at('.cache/Homebrew/api/formula.jws.json')]: 13_800 }),
      brewDownloads: await putAll({ [at('.cache/Homebrew/downloads/0123--wget-1.24.5.bottle.tar.gz')]: 14_900 }),
      maven: await putAll({ [at('.m2/repository/junit/junit/4.13.2/junit-4.13.2.jar')]: 15_000 }),
      gradle: await putAll({ [at('.gradle/caches/modules-2/files-2.1/com.google.guava/guava.jar')]: 16_100 }),
      poetry: await putAll({ [at('.cache/pypoetry/cache/repositories/PyPI/_http/a/b')]: 17_200 }),
      uv: await putAll({ [at('.cache/uv/wheels-v1/pypi/six/six-1.16.0.whl')]: 18_300 }),
      conda: await putAll({ [at('.conda/pkgs/numpy-1.26.4.conda')]: 19_400 }),
      miniconda: await putAll({ [at('miniconda3/pkgs/python-3.12.2.conda')]: 20_500 }),
      bun: await putAll({ [at('.bun/install/cache/react@18.3.1/index.js')]: 21_600 }),
      nuget: await putAll({ [at('.nuget/packages/newtonsoft.json/13.0.3/newtonsoft.json.13.0.3.nupkg')]: 22_700 }),
      ccache: await putAll({ [at('.cache/ccache/0/1/0123456789abcdef.result')]: 23_800 }),
    };
    // Next to the caches, but nobody's cache: it must not appear in any total.
    await putAll({ [at('.cache/unrelated-tool/data.bin')]: 50_000 });

    const brewCache = sizes.brewApi + sizes.brewDownloads;
    const expected: Expected[] = [
      { manager: 'npm', programs: ['npm'], places: [place(at('.npm'), 'npm cache', sizes.npm, true)], total: sizes.npm },
      { manager: 'pip', programs: ['pip3', 'pip'], places: [place(at('.cache/pip'), 'pip cache', sizes.pip, true)], total: sizes.pip },
      {
        manager: 'cargo',
        programs: ['cargo'],
        places: [
          place(at('.cargo/registry'), 'Cargo registry (crates index + cache)', sizes.cargoRegistry, true),
          place(at('.cargo/git'), 'Cargo git dependencies', sizes.cargoGit, true),
        ],
        total: sizes.cargoRegistry + sizes.cargoGit,
      },
      {
        manager: 'go',
        programs: ['go'],
        places: [
          place(at('go/pkg/mod'), 'Go module cache', sizes.goModules, true),
          place(at('.cache/go-build'), 'Go build cache', sizes.goBuild, true),
        ],
        total: sizes.goModules + sizes.goBuild,
      },
      {
        manager: 'brew',
        programs: ['brew'],
        places: [
          place(at('.cache/Homebrew'), 'Homebrew cache', brewCache, true),
          place(at('.cache/Homebrew/downloads'), 'Homebrew downloads', sizes.brewDownloads, true),
        ],
        // The downloads are inside the cache folder: counted once.
        total: brewCache,
      },
      {
        manager: 'maven',
        programs: ['mvn'],
        places: [place(at('.m2/repository'), 'Maven local repository', sizes.maven, false)],
        total: sizes.maven,
      },
      {
        manager: 'gradle',
        programs: ['gradle'],
        places: [place(at('.gradle/caches'), 'Gradle caches', sizes.gradle, true)],
        total: sizes.gradle,
      },
      {
        manager: 'poetry',
        programs: ['poetry'],
        places: [place(at('.cache/pypoetry/cache'), 'Poetry cache', sizes.poetry, true)],
        total: sizes.poetry,
      },
      { manager: 'uv', programs: ['uv'], places: [place(at('.cache/uv'), 'uv cache', sizes.uv, true)], total: sizes.uv },
      {
        manager: 'conda',
        programs: ['conda'],
        places: [
          place(at('.conda/pkgs'), 'Conda package cache', sizes.conda, false),
          place(at('miniconda3/pkgs'), 'Miniconda package cache', sizes.miniconda, false),
        ],
        total: sizes.conda + sizes.miniconda,
      },
      { manager: 'bun', programs: ['bun'], places: [place(at('.bun/install/cache'), 'Bun cache', sizes.bun, true)], total: sizes.bun },
      {
        manager: 'nuget',
        programs: ['dotnet', 'nuget'],
        places: [place(at('.nuget/packages'), 'NuGet packages', sizes.nuget, true)],
        total: sizes.nuget,
      },
      {
        manager: 'ccache',
        programs: ['ccache'],
        places: [place(at('.cache/ccache'), 'ccache', sizes.ccache, true)],
        total: sizes.ccache,
      },
    ];

    const page = await openPackages(app);
    await checkCards(page, expected);
    const total = expected.reduce((sum, m) => sum + m.total, 0);
    expect(await totalShown(page)).toBe(expectedSize(total));
    await app.screenshot('packages-linux');

    // Every harmless cache ticked at once: the downloads go with the Homebrew cache, so
    // their bytes are offered once; the Maven repository and Conda's packages stay out.
    await page.getByRole('button', { name: 'Select All Safe Items' }).click();
    const offered = total - sizes.maven - sizes.conda - sizes.miniconda;
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(offered)})`, exact: true }).waitFor();
    expect(await page.getByRole('checkbox', { name: at('.cache/Homebrew/downloads'), exact: true }).isChecked()).toBe(true);
    expect(await page.getByRole('checkbox', { name: at('.m2/repository'), exact: true }).isChecked()).toBe(false);
  });

  it('follows the managers’ own variables and counts a cache kept inside another manager’s once', async () => {
    const elsewhere = await folders.make();
    const out = (relative: string) => path.join(elsewhere, relative);
    const app = await startWithEnv(apps, {
      ...QUIET_NPM,
      CARGO_HOME: out('cargo'),
      // Only the first GOPATH entry holds the module cache; GOCACHE moves the build cache.
      GOPATH: `${out('gopath')}:${out('gopath-second')}`,
      GOCACHE: out('go-build-cache'),
      // pip was pointed at one shared cache folder and uv at a folder inside it.
      PIP_CACHE_DIR: out('shared-cache'),
      UV_CACHE_DIR: out('shared-cache/uv'),
      GRADLE_USER_HOME: out('gradle-home'),
      HOMEBREW_CACHE: out('brew'),
      // A list: every entry is a package cache of its own, spaces around the comma ignored.
      CONDA_PKGS_DIRS: `${out('conda/pkgs-a')} , ${out('conda/pkgs-b')}`,
      // A relative value names nothing the tool would use: the default place stays.
      NUGET_PACKAGES: 'relative/nuget-packages',
    });
    const home = app.fixture.home;
    const sizes = {
      cargoRegistry: await putAll({ [out('cargo/registry/cache/index/serde.crate')]: 3100 }),
      cargoGit: await putAll({ [out('cargo/git/checkouts/regex/src/lib.rs')]: 4200 }),
      goModules: await putAll({ [out('gopath/pkg/mod/cache/download/x/@v/v1.zip')]: 5300 }),
      goBuild: await putAll({ [out('go-build-cache/00/0011-d')]: 6400 }),
      pipOwn: await putAll({ [out('shared-cache/http-v2/a/blob')]: 7500 }),
      uv: await putAll({ [out('shared-cache/uv/archive-v0/abc/six.py')]: 8600 }),
      gradleCaches: await putAll({ [out('gradle-home/caches/modules-2/guava.jar')]: 9700 }),
      gradleWrapper: await putAll({ [out('gradle-home/wrapper/dists/gradle-8.7-bin/gradle-8.7-bin.zip')]: 10_800 }),
      brewApi: await putAll({ [out('brew/api/cask.jws.json')]: 11_900 }),
      brewDownloads: await putAll({ [out('brew/downloads/0123--jq.bottle.tar.gz')]: 12_000 }),
      condaA: await putAll({ [out('conda/pkgs-a/numpy.conda')]: 13_100 }),
      condaB: await putAll({ [out('conda/pkgs-b/scipy.conda')]: 14_200 }),
      nuget: await putAll({ [path.join(home, '.nuget/packages/serilog/3.1.1/serilog.nupkg')]: 15_300 }),
    };
    // The second GOPATH entry is not where Go keeps its module cache.
    await putAll({ [out('gopath-second/pkg/mod/cache/download/y/@v/v2.zip')]: 40_000 });

    const pipFolder = sizes.pipOwn + sizes.uv;
    const brewCache = sizes.brewApi + sizes.brewDownloads;
    const expected: Expected[] = [
      {
        manager: 'cargo',
        programs: ['cargo'],
        places: [
          place(out('cargo/registry'), 'Cargo registry (crates index + cache)', sizes.cargoRegistry, true),
          place(out('cargo/git'), 'Cargo git dependencies', sizes.cargoGit, true),
        ],
        total: sizes.cargoRegistry + sizes.cargoGit,
      },
      {
        manager: 'go',
        programs: ['go'],
        places: [
          place(out('gopath/pkg/mod'), 'Go module cache', sizes.goModules, true),
          place(out('go-build-cache'), 'Go build cache', sizes.goBuild, true),
        ],
        total: sizes.goModules + sizes.goBuild,
      },
      // pip's folder holds uv's: each card counts what its folders hold.
      { manager: 'pip', programs: ['pip3', 'pip'], places: [place(out('shared-cache'), 'pip cache', pipFolder, true)], total: pipFolder },
      { manager: 'uv', programs: ['uv'], places: [place(out('shared-cache/uv'), 'uv cache', sizes.uv, true)], total: sizes.uv },
      {
        manager: 'gradle',
        programs: ['gradle'],
        places: [
          place(out('gradle-home/caches'), 'Gradle caches', sizes.gradleCaches, true),
          place(out('gradle-home/wrapper/dists'), 'Gradle wrapper distributions', sizes.gradleWrapper, true),
        ],
        total: sizes.gradleCaches + sizes.gradleWrapper,
      },
      {
        manager: 'brew',
        programs: ['brew'],
        places: [
          place(out('brew'), 'Homebrew cache', brewCache, true),
          place(out('brew/downloads'), 'Homebrew downloads', sizes.brewDownloads, true),
        ],
        total: brewCache,
      },
      {
        manager: 'conda',
        programs: ['conda'],
        places: [
          place(out('conda/pkgs-a'), 'Conda package cache', sizes.condaA, false),
          place(out('conda/pkgs-b'), 'Conda package cache', sizes.condaB, false),
        ],
        total: sizes.condaA + sizes.condaB,
      },
      {
        manager: 'nuget',
        programs: ['dotnet', 'nuget'],
        places: [place(path.join(home, '.nuget/packages'), 'NuGet packages', sizes.nuget, true)],
        total: sizes.nuget,
      },
    ];

    const page = await openPackages(app);
    await checkCards(page, expected);
    // uv's bytes are inside pip's folder: the total counts them once.
    const total = expected.reduce((sum, m) => sum + m.total, 0) - sizes.uv;
    expect(await totalShown(page)).toBe(expectedSize(total));
    await app.screenshot('packages-linux-variables');

    // Ticking both pip's folder and uv's offers uv's bytes once.
    await page.getByRole('checkbox', { name: out('shared-cache'), exact: true }).check();
    await page.getByRole('checkbox', { name: out('shared-cache/uv'), exact: true }).check();
    await page.getByRole('button', { name: `Clean Selected (${expectedSize(pipFolder)})`, exact: true }).waitFor();
  });
});
