// JMuxer's Node stream interface is never used in the page; this stands in for Node's "stream" module.
export class Duplex {
  constructor() {
    throw new Error('streams are not available in the browser');
  }
}
export default { Duplex };
