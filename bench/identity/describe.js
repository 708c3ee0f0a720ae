// Face descriptors (128 values from face-api's recognition network, with its shipped weights) of
// binary PPM pictures, each holding one face near its middle. Prints one line per picture:
// "<path> <128 numbers>", or "<path> -" when no face is found. Bench only.
// Usage: node describe.js PICTURE.ppm...
const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs');
const wasm = require('@tensorflow/tfjs-backend-wasm');
const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');

function readPpm(file) {
  const bytes = fs.readFileSync(file);
  // Header: "P6", width, height, maximum, each after white space; one more byte, then pixels.
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(bytes[at]))) at += 1;
    const start = at;
    while (!/\s/.test(String.fromCharCode(bytes[at]))) at += 1;
    fields.push(bytes.toString('latin1', start, at));
  }
  const [magic, width, height, maximum] = [fields[0], +fields[1], +fields[2], +fields[3]];
  if (magic !== 'P6' || maximum !== 255) throw new Error(`${file}: not an 8-bit binary PPM`);
  const pixels = bytes.subarray(at + 1, at + 1 + width * height * 3);
  return tf.tensor3d(Int32Array.from(pixels), [height, width, 3], 'int32');
}

async function main() {
  const files = process.argv.slice(2);
  const dist = path.dirname(require.resolve('@tensorflow/tfjs-backend-wasm/package.json'));
  wasm.setWasmPaths(`${path.join(dist, 'dist')}/`);
  await tf.setBackend('wasm');
  await tf.ready();
  const models = path.join(path.dirname(require.resolve('@vladmandic/face-api/package.json')), 'model');
  await faceapi.nets.ssdMobilenetv1.loadFromDisk(models);
  await faceapi.nets.faceLandmark68Net.loadFromDisk(models);
  await faceapi.nets.faceRecognitionNet.loadFromDisk(models);
  const options = new faceapi.SsdMobilenetv1Options({ minConfidence: 0.2, maxResults: 5 });
  for (const file of files) {
    const image = readPpm(file);
    const faces = await faceapi.detectAllFaces(image, options).withFaceLandmarks().withFaceDescriptors();
    tf.dispose(image);
    // The face the picture was cut around: the largest one.
    const area = (f) => f.detection.box.width * f.detection.box.height;
    const face = faces.sort((a, b) => area(b) - area(a))[0];
    const values = face ? Array.from(face.descriptor, (v) => v.toFixed(5)).join(' ') : '-';
    process.stdout.write(`${file} ${values}\n`);
  }
}

main().catch((error) => {
  process.stderr.write(`describe.js: ${error.message}\n`);
  process.exit(1);
});
