// One emoji per artifact kind, shown beside its name in the list: the project family at a
// glance. Kinds of the same family share theirs; a kind of the user's own, or one this
// table does not know yet, gets the plain folder.

const ICONS: Record<string, string> = {
  NodeModules: '📦',
  JsBuild: '📦',
  PythonVenv: '🐍',
  PythonCache: '🐍',
  PythonToolCache: '🐍',
  PythonTestEnv: '🐍',
  PythonPackages: '🐍',
  PythonBuild: '🐍',
  JupyterCheckpoints: '📓',
  PixiEnv: '🧪',
  RustTarget: '🦀',
  GoVendor: '🐹',
  GradleBuild: '🐘',
  MavenTarget: '☕',
  KotlinCache: '☕',
  SbtTarget: '☕',
  RubyVendor: '💎',
  PhpVendor: '🐘',
  DotNetBin: '🟪',
  DotNetObj: '🟪',
  ElixirBuild: '💧',
  ElixirDeps: '💧',
  ElixirLs: '💧',
  ErlangBuild: '📡',
  HaskellStackWork: '🎓',
  CabalBuild: '🎓',
  OcamlBuild: '🐫',
  ElmStuff: '🌳',
  UnityLibrary: '🎮',
  UnityTemp: '🎮',
  UnrealBuild: '🕹️',
  UnrealSaved: '🕹️',
  GodotCache: '🤖',
  ZigCache: '⚡',
  SwiftBuild: '🐦',
  XcodeDerivedData: '🛠️',
  CocoaPods: '🫘',
  DartTool: '🎯',
  FlutterBuild: '🎯',
  CMakeBuild: '🔨',
  MesonBuild: '🔨',
  TerraformCache: '🏗️',
  ServerlessBuild: '☁️',
  TurboCache: '🚀',
  AngularCache: '🅰️',
  NextBuild: '▲',
  NuxtBuild: '💚',
  SvelteKitBuild: '🔥',
  ParcelCache: '📦',
  SiteGeneratorCache: '📄',
};

export const DEFAULT_KIND_ICON = '📁';

export function kindIcon(fileType: string): string {
  return ICONS[fileType] ?? DEFAULT_KIND_ICON;
}
