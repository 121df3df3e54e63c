// The seven scans the Dashboard runs, each answering that it found nothing: a test then sets
// only the answers it is about.
import { backend } from './fakeBackend';
import { aiScan, devToolScan, packageScan, systemScan } from './records';

export function answerEveryScan(): void {
  backend
    .on('scan_dev', [])
    .on('scan_packages', packageScan([]))
    .on('scan_system', systemScan([]))
    .on('scan_devtools', devToolScan([]))
    .on('scan_ai_models', aiScan([]))
    .on('list_apps', [])
    .on('find_remnants', []);
}
