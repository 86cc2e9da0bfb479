// Runs an S3-compatible server for the dependency tests: stores objects under the folder given as the first argument,
// loads s3rver from the node_modules folder given as the second, listens on a free loopback port and prints that port
// on one line once connections are accepted. Exits when its standard input closes, so it never outlives the test.
'use strict';

const path = require('path');

const [directory, modulesDirectory] = process.argv.slice(2);
if (!directory || !modulesDirectory) {
    console.error('usage: s3rver_fixture.js <directory> <node_modules directory>');
    process.exit(2);
}
const S3rver = require(path.join(modulesDirectory, 's3rver'));

const server = new S3rver({ address: '127.0.0.1', port: 0, directory, silent: true });
server.run().then(
    address => process.stdout.write(`${address.port}\n`),
    error => {
        console.error(`s3rver failed to start: ${error.message}`);
        process.exit(1);
    });

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
