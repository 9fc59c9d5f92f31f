// SPDX-License-Identifier: MIT
// Validates bills of materials against CycloneDX 1.5's published JSON schema,
// as the CycloneDX project's own library ships it (with ajv):
//
//   node tests/packaging/validate_sbom.mjs FILE.cdx.json...
//
// Prints each file's verdict; exit status 1 when one is not valid.
import { readFile } from 'node:fs/promises';
import { Validation } from '@cyclonedx/cyclonedx-library';

// The format's version as the library names its versions.
const validator = new Validation.JsonStrictValidator('1.5');
let failed = 0;
for (const file of process.argv.slice(2)) {
  const errors = await validator.validate(await readFile(file, 'utf8'));
  if (errors === null) {
    console.log(`${file}: valid CycloneDX 1.5`);
  } else {
    failed += 1;
    console.log(`${file}: NOT valid CycloneDX 1.5: ${JSON.stringify(errors, null, 2)}`);
  }
}
process.exit(failed ? 1 : 0);
