(() => {
  var __create = Object.create;
  var __defProp = Object.defineProperty;
  var __getOwnPropDesc = Object.getOwnPropertyDescriptor;
  var __getOwnPropNames = Object.getOwnPropertyNames;
  var __getProtoOf = Object.getPrototypeOf;
  var __hasOwnProp = Object.prototype.hasOwnProperty;
  var __esm = (fn, res, err) => function __init() {
    if (err) throw err[0];
    try {
      return fn && (res = (0, fn[__getOwnPropNames(fn)[0]])(fn = 0)), res;
    } catch (e) {
      throw err = [e], e;
    }
  };
  var __commonJS = (cb, mod) => function __require() {
    try {
      return mod || (0, cb[__getOwnPropNames(cb)[0]])((mod = { exports: {} }).exports, mod), mod.exports;
    } catch (e) {
      throw mod = 0, e;
    }
  };
  var __export = (target, all) => {
    for (var name in all)
      __defProp(target, name, { get: all[name], enumerable: true });
  };
  var __copyProps = (to, from, except, desc) => {
    if (from && typeof from === "object" || typeof from === "function") {
      for (let key of __getOwnPropNames(from))
        if (!__hasOwnProp.call(to, key) && key !== except)
          __defProp(to, key, { get: () => from[key], enumerable: !(desc = __getOwnPropDesc(from, key)) || desc.enumerable });
    }
    return to;
  };
  var __toESM = (mod, isNodeMode, target) => (target = mod != null ? __create(__getProtoOf(mod)) : {}, __copyProps(
    // If the importer is in node compatibility mode or this is not an ESM
    // file that has been converted to a CommonJS file using a Babel-
    // compatible transform (i.e. "__esModule" has not been set), then set
    // "default" to the CommonJS "module.exports" for node compatibility.
    isNodeMode || !mod || !mod.__esModule ? __defProp(target, "default", { value: mod, enumerable: true }) : target,
    mod
  ));
  var __toCommonJS = (mod) => __copyProps(__defProp({}, "__esModule", { value: true }), mod);

  // web-client/src/vendor/stream-stub.js
  var stream_stub_exports = {};
  __export(stream_stub_exports, {
    Duplex: () => Duplex,
    default: () => stream_stub_default
  });
  var Duplex, stream_stub_default;
  var init_stream_stub = __esm({
    "web-client/src/vendor/stream-stub.js"() {
      Duplex = class {
        constructor() {
          throw new Error("streams are not available in the browser");
        }
      };
      stream_stub_default = { Duplex };
    }
  });

  // node_modules/jmuxer/dist/jmuxer.min.js
  var require_jmuxer_min = __commonJS({
    "node_modules/jmuxer/dist/jmuxer.min.js"(exports, module) {
      !(function(e, t2) {
        "object" == typeof exports && "undefined" != typeof module ? module.exports = t2((init_stream_stub(), __toCommonJS(stream_stub_exports))) : "function" == typeof define && define.amd ? define(["stream"], t2) : (e = "undefined" != typeof globalThis ? globalThis : e || self).JMuxer = t2(e.stream);
      })(exports, (function(e) {
        "use strict";
        function t2(e2) {
          return t2 = "function" == typeof Symbol && "symbol" == typeof Symbol.iterator ? function(e3) {
            return typeof e3;
          } : function(e3) {
            return e3 && "function" == typeof Symbol && e3.constructor === Symbol && e3 !== Symbol.prototype ? "symbol" : typeof e3;
          }, t2(e2);
        }
        function n(e2, t3) {
          if (!(e2 instanceof t3)) throw new TypeError("Cannot call a class as a function");
        }
        function r(e2, t3) {
          for (var n2 = 0; n2 < t3.length; n2++) {
            var r2 = t3[n2];
            r2.enumerable = r2.enumerable || false, r2.configurable = true, "value" in r2 && (r2.writable = true), Object.defineProperty(e2, r2.key, r2);
          }
        }
        function i(e2, t3, n2) {
          return t3 && r(e2.prototype, t3), n2 && r(e2, n2), e2;
        }
        function s(e2, t3, n2) {
          return t3 in e2 ? Object.defineProperty(e2, t3, { value: n2, enumerable: true, configurable: true, writable: true }) : e2[t3] = n2, e2;
        }
        function a(e2, t3) {
          if ("function" != typeof t3 && null !== t3) throw new TypeError("Super expression must either be null or a function");
          e2.prototype = Object.create(t3 && t3.prototype, { constructor: { value: e2, writable: true, configurable: true } }), t3 && u(e2, t3);
        }
        function o(e2) {
          return o = Object.setPrototypeOf ? Object.getPrototypeOf : function(e3) {
            return e3.__proto__ || Object.getPrototypeOf(e3);
          }, o(e2);
        }
        function u(e2, t3) {
          return u = Object.setPrototypeOf || function(e3, t4) {
            return e3.__proto__ = t4, e3;
          }, u(e2, t3);
        }
        function c(e2) {
          if (void 0 === e2) throw new ReferenceError("this hasn't been initialised - super() hasn't been called");
          return e2;
        }
        function f(e2, t3) {
          if (t3 && ("object" == typeof t3 || "function" == typeof t3)) return t3;
          if (void 0 !== t3) throw new TypeError("Derived constructors may only return object or undefined");
          return c(e2);
        }
        function l(e2) {
          var t3 = (function() {
            if ("undefined" == typeof Reflect || !Reflect.construct) return false;
            if (Reflect.construct.sham) return false;
            if ("function" == typeof Proxy) return true;
            try {
              return Boolean.prototype.valueOf.call(Reflect.construct(Boolean, [], (function() {
              }))), true;
            } catch (e3) {
              return false;
            }
          })();
          return function() {
            var n2, r2 = o(e2);
            if (t3) {
              var i2 = o(this).constructor;
              n2 = Reflect.construct(r2, arguments, i2);
            } else n2 = r2.apply(this, arguments);
            return f(this, n2);
          };
        }
        function h(e2, t3) {
          return (function(e3) {
            if (Array.isArray(e3)) return e3;
          })(e2) || (function(e3, t4) {
            var n2 = null == e3 ? null : "undefined" != typeof Symbol && e3[Symbol.iterator] || e3["@@iterator"];
            if (null == n2) return;
            var r2, i2, s2 = [], a2 = true, o2 = false;
            try {
              for (n2 = n2.call(e3); !(a2 = (r2 = n2.next()).done) && (s2.push(r2.value), !t4 || s2.length !== t4); a2 = true) ;
            } catch (e4) {
              o2 = true, i2 = e4;
            } finally {
              try {
                a2 || null == n2.return || n2.return();
              } finally {
                if (o2) throw i2;
              }
            }
            return s2;
          })(e2, t3) || d(e2, t3) || (function() {
            throw new TypeError("Invalid attempt to destructure non-iterable instance.\nIn order to be iterable, non-array objects must have a [Symbol.iterator]() method.");
          })();
        }
        function d(e2, t3) {
          if (e2) {
            if ("string" == typeof e2) return y(e2, t3);
            var n2 = Object.prototype.toString.call(e2).slice(8, -1);
            return "Object" === n2 && e2.constructor && (n2 = e2.constructor.name), "Map" === n2 || "Set" === n2 ? Array.from(e2) : "Arguments" === n2 || /^(?:Ui|I)nt(?:8|16|32)(?:Clamped)?Array$/.test(n2) ? y(e2, t3) : void 0;
          }
        }
        function y(e2, t3) {
          (null == t3 || t3 > e2.length) && (t3 = e2.length);
          for (var n2 = 0, r2 = new Array(t3); n2 < t3; n2++) r2[n2] = e2[n2];
          return r2;
        }
        function p(e2, t3) {
          var n2 = "undefined" != typeof Symbol && e2[Symbol.iterator] || e2["@@iterator"];
          if (!n2) {
            if (Array.isArray(e2) || (n2 = d(e2)) || t3 && e2 && "number" == typeof e2.length) {
              n2 && (e2 = n2);
              var r2 = 0, i2 = function() {
              };
              return { s: i2, n: function() {
                return r2 >= e2.length ? { done: true } : { done: false, value: e2[r2++] };
              }, e: function(e3) {
                throw e3;
              }, f: i2 };
            }
            throw new TypeError("Invalid attempt to iterate non-iterable instance.\nIn order to be iterable, non-array objects must have a [Symbol.iterator]() method.");
          }
          var s2, a2 = true, o2 = false;
          return { s: function() {
            n2 = n2.call(e2);
          }, n: function() {
            var e3 = n2.next();
            return a2 = e3.done, e3;
          }, e: function(e3) {
            o2 = true, s2 = e3;
          }, f: function() {
            try {
              a2 || null == n2.return || n2.return();
            } finally {
              if (o2) throw s2;
            }
          } };
        }
        var v2, m;
        function k(e2) {
          if (v2) {
            for (var t3 = arguments.length, n2 = new Array(t3 > 1 ? t3 - 1 : 0), r2 = 1; r2 < t3; r2++) n2[r2 - 1] = arguments[r2];
            v2.apply(void 0, [e2].concat(n2));
          }
        }
        function g(e2) {
          if (m) {
            for (var t3 = arguments.length, n2 = new Array(t3 > 1 ? t3 - 1 : 0), r2 = 1; r2 < t3; r2++) n2[r2 - 1] = arguments[r2];
            m.apply(void 0, [e2].concat(n2));
          }
        }
        var b = (function() {
          function e2(t3) {
            n(this, e2), this.payload = t3, this.nri = (96 & this.payload[0]) >> 5, this.ntype = 31 & this.payload[0], this.isvcl = 1 == this.ntype || 5 == this.ntype, this.stype = "", this.isfmb = false;
          }
          return i(e2, [{ key: "toString", value: function() {
            return "".concat(e2.type(this), ": NRI: ").concat(this.getNri());
          } }, { key: "getNri", value: function() {
            return this.nri;
          } }, { key: "type", value: function() {
            return this.ntype;
          } }, { key: "isKeyframe", value: function() {
            return this.ntype === e2.IDR;
          } }, { key: "getPayload", value: function() {
            return this.payload;
          } }, { key: "getPayloadSize", value: function() {
            return this.payload.byteLength;
          } }, { key: "getSize", value: function() {
            return 4 + this.getPayloadSize();
          } }, { key: "getData", value: function() {
            var e3 = new Uint8Array(this.getSize());
            return new DataView(e3.buffer).setUint32(0, this.getSize() - 4), e3.set(this.getPayload(), 4), e3;
          } }], [{ key: "NDR", get: function() {
            return 1;
          } }, { key: "IDR", get: function() {
            return 5;
          } }, { key: "SEI", get: function() {
            return 6;
          } }, { key: "SPS", get: function() {
            return 7;
          } }, { key: "PPS", get: function() {
            return 8;
          } }, { key: "AUD", get: function() {
            return 9;
          } }, { key: "TYPES", get: function() {
            var t3;
            return s(t3 = {}, e2.IDR, "IDR"), s(t3, e2.SEI, "SEI"), s(t3, e2.SPS, "SPS"), s(t3, e2.PPS, "PPS"), s(t3, e2.NDR, "NDR"), s(t3, e2.AUD, "AUD"), t3;
          } }, { key: "type", value: function(t3) {
            return t3.ntype in e2.TYPES ? e2.TYPES[t3.ntype] : "UNKNOWN";
          } }]), e2;
        })();
        function S(e2, t3) {
          var n2 = new Uint8Array((0 | e2.byteLength) + (0 | t3.byteLength));
          return n2.set(e2, 0), n2.set(t3, 0 | e2.byteLength), n2;
        }
        var w = (function() {
          function e2(t3) {
            n(this, e2), this.data = t3, this.index = 0, this.bitLength = 8 * t3.byteLength;
          }
          return i(e2, [{ key: "setData", value: function(e3) {
            this.data = e3, this.index = 0, this.bitLength = 8 * e3.byteLength;
          } }, { key: "bitsAvailable", get: function() {
            return this.bitLength - this.index;
          } }, { key: "skipBits", value: function(e3) {
            if (this.bitsAvailable < e3) return false;
            this.index += e3;
          } }, { key: "readBits", value: function(e3) {
            var t3 = !(arguments.length > 1 && void 0 !== arguments[1]) || arguments[1], n2 = this.getBits(e3, this.index, t3);
            return n2;
          } }, { key: "getBits", value: function(e3, t3) {
            var n2 = !(arguments.length > 2 && void 0 !== arguments[2]) || arguments[2];
            if (this.bitsAvailable < e3) return 0;
            var r2 = t3 % 8, i2 = this.data[t3 / 8 | 0] & 255 >>> r2, s2 = 8 - r2;
            if (s2 >= e3) return n2 && (this.index += e3), i2 >> s2 - e3;
            n2 && (this.index += s2);
            var a2 = e3 - s2;
            return i2 << a2 | this.getBits(a2, t3 + s2, n2);
          } }, { key: "skipLZ", value: function() {
            var e3;
            for (e3 = 0; e3 < this.bitLength - this.index; ++e3) if (0 !== this.getBits(1, this.index + e3, false)) return this.index += e3, e3;
            return e3;
          } }, { key: "skipUEG", value: function() {
            this.skipBits(1 + this.skipLZ());
          } }, { key: "skipEG", value: function() {
            this.skipBits(1 + this.skipLZ());
          } }, { key: "readUEG", value: function() {
            var e3 = this.skipLZ();
            return this.readBits(e3 + 1) - 1;
          } }, { key: "readEG", value: function() {
            var e3 = this.readUEG();
            return 1 & e3 ? 1 + e3 >>> 1 : -1 * (e3 >>> 1);
          } }, { key: "readBoolean", value: function() {
            return 1 === this.readBits(1);
          } }, { key: "readUByte", value: function() {
            var e3 = arguments.length > 0 && void 0 !== arguments[0] ? arguments[0] : 1;
            return this.readBits(8 * e3);
          } }, { key: "readUShort", value: function() {
            return this.readBits(16);
          } }, { key: "readUInt", value: function() {
            return this.readBits(32);
          } }]), e2;
        })(), x = (function() {
          function e2(t3) {
            n(this, e2), this.remuxer = t3, this.track = t3.mp4track;
          }
          return i(e2, [{ key: "parseSPS", value: function(t3) {
            var n2 = e2.readSPS(new Uint8Array(t3));
            this.track.fps = n2.fps, this.track.width = n2.width, this.track.height = n2.height, this.track.sps = [new Uint8Array(t3)], this.track.codec = "avc1.";
            for (var r2 = new DataView(t3.buffer, t3.byteOffset + 1, 4), i2 = 0; i2 < 3; ++i2) {
              var s2 = r2.getUint8(i2).toString(16);
              s2.length < 2 && (s2 = "0" + s2), this.track.codec += s2;
            }
          } }, { key: "parsePPS", value: function(e3) {
            this.track.pps = [new Uint8Array(e3)];
          } }, { key: "parseNAL", value: function(e3) {
            if (!e3) return false;
            var t3 = false;
            switch (e3.type()) {
              case b.IDR:
              case b.NDR:
                t3 = true;
                break;
              case b.PPS:
                this.track.pps || (this.parsePPS(e3.getPayload()), !this.remuxer.readyToDecode && this.track.pps && this.track.sps && (this.remuxer.readyToDecode = true)), t3 = true;
                break;
              case b.SPS:
                this.track.sps || (this.parseSPS(e3.getPayload()), !this.remuxer.readyToDecode && this.track.pps && this.track.sps && (this.remuxer.readyToDecode = true)), t3 = true;
                break;
              case b.AUD:
                k("AUD - ignoing");
                break;
              case b.SEI:
                k("SEI - ignoing");
            }
            return t3;
          } }], [{ key: "extractNALu", value: function(e3) {
            for (var t3, n2, r2 = 0, i2 = e3.byteLength, s2 = 0, a2 = [], o2 = 0; r2 < i2; ) switch (t3 = e3[r2++], s2) {
              case 0:
                0 === t3 && (s2 = 1);
                break;
              case 1:
                s2 = 0 === t3 ? 2 : 0;
                break;
              case 2:
              case 3:
                0 === t3 ? s2 = 3 : 1 === t3 && r2 < i2 ? (o2 != r2 - s2 - 1 && a2.push(e3.subarray(o2, r2 - s2 - 1)), o2 = r2, s2 = 0) : s2 = 0;
            }
            return o2 < i2 && (n2 = e3.subarray(o2, i2)), [a2, n2];
          } }, { key: "skipScalingList", value: function(e3, t3) {
            for (var n2 = 8, r2 = 8, i2 = 0; i2 < t3; i2++) 0 !== r2 && (r2 = (n2 + e3.readEG() + 256) % 256), n2 = 0 === r2 ? n2 : r2;
          } }, { key: "readSPS", value: function(t3) {
            var n2, r2, i2, s2, a2, o2, u2 = new w(t3), c2 = 0, f2 = 0, l2 = 0, h2 = 0, d2 = 1, y2 = 0;
            u2.readUByte();
            for (var p2 = [], v3 = t3.byteLength, m2 = 1; m2 < v3; m2++) m2 + 2 < v3 && 3 === u2.readBits(24, false) ? (p2.push(u2.readBits(8)), p2.push(u2.readBits(8)), m2 += 2, u2.readBits(8)) : p2.push(u2.readBits(8));
            if (u2.setData(new Uint8Array(p2)), n2 = u2.readUByte(), u2.readBits(5), u2.skipBits(3), u2.readUByte(), u2.skipUEG(), 100 === n2 || 110 === n2 || 122 === n2 || 244 === n2 || 44 === n2 || 83 === n2 || 86 === n2 || 118 === n2 || 128 === n2) {
              var k2 = u2.readUEG();
              if (3 === k2 && u2.skipBits(1), u2.skipUEG(), u2.skipUEG(), u2.skipBits(1), u2.readBoolean()) {
                o2 = 3 !== k2 ? 8 : 12;
                for (var g2 = 0; g2 < o2; ++g2) u2.readBoolean() && (g2 < 6 ? e2.skipScalingList(u2, 16) : e2.skipScalingList(u2, 64));
              }
            }
            u2.skipUEG();
            var b2 = u2.readUEG();
            if (0 === b2) u2.readUEG();
            else if (1 === b2) {
              u2.skipBits(1), u2.skipEG(), u2.skipEG(), r2 = u2.readUEG();
              for (var S2 = 0; S2 < r2; ++S2) u2.skipEG();
            }
            if (u2.skipUEG(), u2.skipBits(1), i2 = u2.readUEG(), s2 = u2.readUEG(), 0 === (a2 = u2.readBits(1)) && u2.skipBits(1), u2.skipBits(1), u2.readBoolean() && (c2 = u2.readUEG(), f2 = u2.readUEG(), l2 = u2.readUEG(), h2 = u2.readUEG()), u2.readBoolean()) {
              if (u2.readBoolean()) {
                var x2;
                switch (u2.readUByte()) {
                  case 1:
                    x2 = [1, 1];
                    break;
                  case 2:
                    x2 = [12, 11];
                    break;
                  case 3:
                    x2 = [10, 11];
                    break;
                  case 4:
                    x2 = [16, 11];
                    break;
                  case 5:
                    x2 = [40, 33];
                    break;
                  case 6:
                    x2 = [24, 11];
                    break;
                  case 7:
                    x2 = [20, 11];
                    break;
                  case 8:
                    x2 = [32, 11];
                    break;
                  case 9:
                    x2 = [80, 33];
                    break;
                  case 10:
                    x2 = [18, 11];
                    break;
                  case 11:
                    x2 = [15, 11];
                    break;
                  case 12:
                    x2 = [64, 33];
                    break;
                  case 13:
                    x2 = [160, 99];
                    break;
                  case 14:
                    x2 = [4, 3];
                    break;
                  case 15:
                    x2 = [3, 2];
                    break;
                  case 16:
                    x2 = [2, 1];
                    break;
                  case 255:
                    x2 = [u2.readUByte() << 8 | u2.readUByte(), u2.readUByte() << 8 | u2.readUByte()];
                }
                x2 && x2[0] > 0 && x2[1] > 0 && (d2 = x2[0] / x2[1]);
              }
              if (u2.readBoolean() && u2.skipBits(1), u2.readBoolean() && (u2.skipBits(4), u2.readBoolean() && u2.skipBits(24)), u2.readBoolean() && (u2.skipUEG(), u2.skipUEG()), u2.readBoolean()) {
                var A2 = u2.readUInt(), U2 = u2.readUInt();
                u2.readBoolean() && (y2 = U2 / (2 * A2));
              }
            }
            return { fps: y2 > 0 ? y2 : void 0, width: Math.ceil((16 * (i2 + 1) - 2 * c2 - 2 * f2) * d2), height: (2 - a2) * (s2 + 1) * 16 - (a2 ? 2 : 4) * (l2 + h2) };
          } }, { key: "parseHeader", value: function(e3) {
            var t3 = new w(e3.getPayload());
            t3.readUByte(), e3.isfmb = 0 === t3.readUEG(), e3.stype = t3.readUEG();
          } }]), e2;
        })(), A = (function() {
          function e2(t3) {
            n(this, e2), this.remuxer = t3, this.track = t3.mp4track;
          }
          return i(e2, [{ key: "extractAAC", value: function(t3) {
            var n2, r2, i2 = 0, s2 = t3.byteLength, a2 = [];
            if (!e2.isAACPattern(t3)) return g("Invalid ADTS audio format"), a2;
            for (n2 = e2.getHeaderLength(t3), this.aacHeader || (this.aacHeader = t3.subarray(0, n2)); i2 < s2; ) r2 = e2.getFrameLength(t3), a2.push(t3.subarray(n2, r2)), t3 = t3.slice(r2), i2 += r2;
            return a2;
          } }, { key: "setAACConfig", value: function() {
            var e3, t3, n2, r2 = new Uint8Array(2), i2 = this.aacHeader;
            i2 && (e3 = 1 + ((192 & i2[2]) >>> 6), t3 = (60 & i2[2]) >>> 2, n2 = (1 & i2[2]) << 2, n2 |= (192 & i2[3]) >>> 6, r2[0] = e3 << 3, r2[0] |= (14 & t3) >> 1, r2[1] |= (1 & t3) << 7, r2[1] |= n2 << 3, this.track.codec = "mp4a.40." + e3, this.track.channelCount = n2, this.track.config = r2, this.remuxer.readyToDecode = true);
          } }], [{ key: "samplingRateMap", get: function() {
            return [96e3, 88200, 64e3, 48e3, 44100, 32e3, 24e3, 22050, 16e3, 12e3, 11025, 8e3, 7350];
          } }, { key: "getHeaderLength", value: function(e3) {
            return 1 & e3[1] ? 7 : 9;
          } }, { key: "getFrameLength", value: function(e3) {
            return (3 & e3[3]) << 11 | e3[4] << 3 | (224 & e3[5]) >>> 5;
          } }, { key: "isAACPattern", value: function(e3) {
            return 255 === e3[0] && 240 == (240 & e3[1]) && 0 == (6 & e3[1]);
          } }]), e2;
        })(), U = (function() {
          function e2(t3) {
            n(this, e2), this.listener = {}, this.type = "" | t3;
          }
          return i(e2, [{ key: "on", value: function(e3, t3) {
            return this.listener[e3] || (this.listener[e3] = []), this.listener[e3].push(t3), true;
          } }, { key: "off", value: function(e3, t3) {
            if (this.listener[e3]) {
              var n2 = this.listener[e3].indexOf(t3);
              return n2 > -1 && this.listener[e3].splice(n2, 1), true;
            }
            return false;
          } }, { key: "offAll", value: function() {
            this.listener = {};
          } }, { key: "dispatch", value: function(e3, t3) {
            return !!this.listener[e3] && (this.listener[e3].map((function(e4) {
              e4.apply(null, [t3]);
            })), true);
          } }]), e2;
        })(), B = (function() {
          function e2() {
            n(this, e2);
          }
          return i(e2, null, [{ key: "init", value: function() {
            var t3;
            for (t3 in e2.types = { avc1: [], avcC: [], btrt: [], dinf: [], dref: [], esds: [], ftyp: [], hdlr: [], mdat: [], mdhd: [], mdia: [], mfhd: [], minf: [], moof: [], moov: [], mp4a: [], mvex: [], mvhd: [], sdtp: [], stbl: [], stco: [], stsc: [], stsd: [], stsz: [], stts: [], tfdt: [], tfhd: [], traf: [], trak: [], trun: [], trex: [], tkhd: [], vmhd: [], smhd: [] }, e2.types) e2.types.hasOwnProperty(t3) && (e2.types[t3] = [t3.charCodeAt(0), t3.charCodeAt(1), t3.charCodeAt(2), t3.charCodeAt(3)]);
            var n2 = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 118, 105, 100, 101, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 86, 105, 100, 101, 111, 72, 97, 110, 100, 108, 101, 114, 0]), r2 = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 115, 111, 117, 110, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 83, 111, 117, 110, 100, 72, 97, 110, 100, 108, 101, 114, 0]);
            e2.HDLR_TYPES = { video: n2, audio: r2 };
            var i2 = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 117, 114, 108, 32, 0, 0, 0, 1]), s2 = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0]);
            e2.STTS = e2.STSC = e2.STCO = s2, e2.STSZ = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]), e2.VMHD = new Uint8Array([0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]), e2.SMHD = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 0]), e2.STSD = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 1]);
            var a2 = new Uint8Array([105, 115, 111, 109]), o2 = new Uint8Array([97, 118, 99, 49]), u2 = new Uint8Array([0, 0, 0, 1]);
            e2.FTYP = e2.box(e2.types.ftyp, a2, u2, a2, o2), e2.DINF = e2.box(e2.types.dinf, e2.box(e2.types.dref, i2));
          } }, { key: "box", value: function(e3) {
            for (var t3 = arguments.length, n2 = new Array(t3 > 1 ? t3 - 1 : 0), r2 = 1; r2 < t3; r2++) n2[r2 - 1] = arguments[r2];
            for (var i2, s2 = 8, a2 = n2.length, o2 = a2; a2--; ) s2 += n2[a2].byteLength;
            for ((i2 = new Uint8Array(s2))[0] = s2 >> 24 & 255, i2[1] = s2 >> 16 & 255, i2[2] = s2 >> 8 & 255, i2[3] = 255 & s2, i2.set(e3, 4), a2 = 0, s2 = 8; a2 < o2; ++a2) i2.set(n2[a2], s2), s2 += n2[a2].byteLength;
            return i2;
          } }, { key: "hdlr", value: function(t3) {
            return e2.box(e2.types.hdlr, e2.HDLR_TYPES[t3]);
          } }, { key: "mdat", value: function(t3) {
            return e2.box(e2.types.mdat, t3);
          } }, { key: "mdhd", value: function(t3, n2) {
            return e2.box(e2.types.mdhd, new Uint8Array([0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, t3 >> 24 & 255, t3 >> 16 & 255, t3 >> 8 & 255, 255 & t3, n2 >> 24, n2 >> 16 & 255, n2 >> 8 & 255, 255 & n2, 85, 196, 0, 0]));
          } }, { key: "mdia", value: function(t3) {
            return e2.box(e2.types.mdia, e2.mdhd(t3.timescale, t3.duration), e2.hdlr(t3.type), e2.minf(t3));
          } }, { key: "mfhd", value: function(t3) {
            return e2.box(e2.types.mfhd, new Uint8Array([0, 0, 0, 0, t3 >> 24, t3 >> 16 & 255, t3 >> 8 & 255, 255 & t3]));
          } }, { key: "minf", value: function(t3) {
            return "audio" === t3.type ? e2.box(e2.types.minf, e2.box(e2.types.smhd, e2.SMHD), e2.DINF, e2.stbl(t3)) : e2.box(e2.types.minf, e2.box(e2.types.vmhd, e2.VMHD), e2.DINF, e2.stbl(t3));
          } }, { key: "moof", value: function(t3, n2, r2) {
            return e2.box(e2.types.moof, e2.mfhd(t3), e2.traf(r2, n2));
          } }, { key: "moov", value: function(t3, n2, r2) {
            for (var i2 = t3.length, s2 = []; i2--; ) s2[i2] = e2.trak(t3[i2]);
            return e2.box.apply(null, [e2.types.moov, e2.mvhd(r2, n2)].concat(s2).concat(e2.mvex(t3)));
          } }, { key: "mvex", value: function(t3) {
            for (var n2 = t3.length, r2 = []; n2--; ) r2[n2] = e2.trex(t3[n2]);
            return e2.box.apply(null, [e2.types.mvex].concat(r2));
          } }, { key: "mvhd", value: function(t3, n2) {
            var r2 = new Uint8Array([0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, t3 >> 24 & 255, t3 >> 16 & 255, t3 >> 8 & 255, 255 & t3, n2 >> 24 & 255, n2 >> 16 & 255, n2 >> 8 & 255, 255 & n2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255]);
            return e2.box(e2.types.mvhd, r2);
          } }, { key: "sdtp", value: function(t3) {
            var n2, r2, i2 = t3.samples || [], s2 = new Uint8Array(4 + i2.length);
            for (r2 = 0; r2 < i2.length; r2++) n2 = i2[r2].flags, s2[r2 + 4] = n2.dependsOn << 4 | n2.isDependedOn << 2 | n2.hasRedundancy;
            return e2.box(e2.types.sdtp, s2);
          } }, { key: "stbl", value: function(t3) {
            return e2.box(e2.types.stbl, e2.stsd(t3), e2.box(e2.types.stts, e2.STTS), e2.box(e2.types.stsc, e2.STSC), e2.box(e2.types.stsz, e2.STSZ), e2.box(e2.types.stco, e2.STCO));
          } }, { key: "avc1", value: function(t3) {
            var n2, r2, i2, s2 = [], a2 = [];
            for (n2 = 0; n2 < t3.sps.length; n2++) i2 = (r2 = t3.sps[n2]).byteLength, s2.push(i2 >>> 8 & 255), s2.push(255 & i2), s2 = s2.concat(Array.prototype.slice.call(r2));
            for (n2 = 0; n2 < t3.pps.length; n2++) i2 = (r2 = t3.pps[n2]).byteLength, a2.push(i2 >>> 8 & 255), a2.push(255 & i2), a2 = a2.concat(Array.prototype.slice.call(r2));
            var o2 = e2.box(e2.types.avcC, new Uint8Array([1, s2[3], s2[4], s2[5], 255, 224 | t3.sps.length].concat(s2).concat([t3.pps.length]).concat(a2))), u2 = t3.width, c2 = t3.height;
            return e2.box(e2.types.avc1, new Uint8Array([0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u2 >> 8 & 255, 255 & u2, c2 >> 8 & 255, 255 & c2, 0, 72, 0, 0, 0, 72, 0, 0, 0, 0, 0, 0, 0, 1, 18, 98, 105, 110, 101, 108, 112, 114, 111, 46, 114, 117, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 17, 17]), o2, e2.box(e2.types.btrt, new Uint8Array([0, 28, 156, 128, 0, 45, 198, 192, 0, 45, 198, 192])));
          } }, { key: "esds", value: function(e3) {
            var t3 = e3.config.byteLength, n2 = new Uint8Array(26 + t3 + 3);
            return n2.set([0, 0, 0, 0, 3, 23 + t3, 0, 1, 0, 4, 15 + t3, 64, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, t3]), n2.set(e3.config, 26), n2.set([6, 1, 2], 26 + t3), n2;
          } }, { key: "mp4a", value: function(t3) {
            var n2 = t3.audiosamplerate;
            return e2.box(e2.types.mp4a, new Uint8Array([0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, t3.channelCount, 0, 16, 0, 0, 0, 0, n2 >> 8 & 255, 255 & n2, 0, 0]), e2.box(e2.types.esds, e2.esds(t3)));
          } }, { key: "stsd", value: function(t3) {
            return "audio" === t3.type ? e2.box(e2.types.stsd, e2.STSD, e2.mp4a(t3)) : e2.box(e2.types.stsd, e2.STSD, e2.avc1(t3));
          } }, { key: "tkhd", value: function(t3) {
            var n2 = t3.id, r2 = t3.duration, i2 = t3.width, s2 = t3.height, a2 = t3.volume;
            return e2.box(e2.types.tkhd, new Uint8Array([0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, n2 >> 24 & 255, n2 >> 16 & 255, n2 >> 8 & 255, 255 & n2, 0, 0, 0, 0, r2 >> 24, r2 >> 16 & 255, r2 >> 8 & 255, 255 & r2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, a2 >> 0 & 255, a2 % 1 * 10 >> 0 & 255, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, i2 >> 8 & 255, 255 & i2, 0, 0, s2 >> 8 & 255, 255 & s2, 0, 0]));
          } }, { key: "traf", value: function(t3, n2) {
            var r2 = e2.sdtp(t3), i2 = t3.id;
            return e2.box(e2.types.traf, e2.box(e2.types.tfhd, new Uint8Array([0, 0, 0, 0, i2 >> 24, i2 >> 16 & 255, i2 >> 8 & 255, 255 & i2])), e2.box(e2.types.tfdt, new Uint8Array([0, 0, 0, 0, n2 >> 24, n2 >> 16 & 255, n2 >> 8 & 255, 255 & n2])), e2.trun(t3, r2.length + 16 + 16 + 8 + 16 + 8 + 8), r2);
          } }, { key: "trak", value: function(t3) {
            return t3.duration = t3.duration || 4294967295, e2.box(e2.types.trak, e2.tkhd(t3), e2.mdia(t3));
          } }, { key: "trex", value: function(t3) {
            var n2 = t3.id;
            return e2.box(e2.types.trex, new Uint8Array([0, 0, 0, 0, n2 >> 24, n2 >> 16 & 255, n2 >> 8 & 255, 255 & n2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1]));
          } }, { key: "trun", value: function(t3, n2) {
            var r2, i2, s2, a2, o2, u2, c2 = t3.samples || [], f2 = c2.length, l2 = 12 + 16 * f2, h2 = new Uint8Array(l2);
            for (n2 += 8 + l2, h2.set([0, 0, 15, 1, f2 >>> 24 & 255, f2 >>> 16 & 255, f2 >>> 8 & 255, 255 & f2, n2 >>> 24 & 255, n2 >>> 16 & 255, n2 >>> 8 & 255, 255 & n2], 0), r2 = 0; r2 < f2; r2++) s2 = (i2 = c2[r2]).duration, a2 = i2.size, o2 = i2.flags, u2 = i2.cts, h2.set([s2 >>> 24 & 255, s2 >>> 16 & 255, s2 >>> 8 & 255, 255 & s2, a2 >>> 24 & 255, a2 >>> 16 & 255, a2 >>> 8 & 255, 255 & a2, o2.isLeading << 2 | o2.dependsOn, o2.isDependedOn << 6 | o2.hasRedundancy << 4 | o2.paddingValue << 1 | o2.isNonSync, 61440 & o2.degradPrio, 15 & o2.degradPrio, u2 >>> 24 & 255, u2 >>> 16 & 255, u2 >>> 8 & 255, 255 & u2], 12 + 16 * r2);
            return e2.box(e2.types.trun, h2);
          } }, { key: "initSegment", value: function(t3, n2, r2) {
            e2.types || e2.init();
            var i2, s2 = e2.moov(t3, n2, r2);
            return (i2 = new Uint8Array(e2.FTYP.byteLength + s2.byteLength)).set(e2.FTYP), i2.set(s2, e2.FTYP.byteLength), i2;
          } }]), e2;
        })(), D = 1, C = (function() {
          function e2() {
            n(this, e2);
          }
          return i(e2, [{ key: "flush", value: function() {
            this.mp4track.len = 0, this.mp4track.samples = [];
          } }, { key: "isReady", value: function() {
            return !(!this.readyToDecode || !this.samples.length) || null;
          } }], [{ key: "getTrackID", value: function() {
            return D++;
          } }]), e2;
        })(), E = (function(e2) {
          a(r2, e2);
          var t3 = l(r2);
          function r2(e3) {
            var i2;
            return n(this, r2), (i2 = t3.call(this)).readyToDecode = false, i2.nextDts = 0, i2.dts = 0, i2.mp4track = { id: C.getTrackID(), type: "audio", channelCount: 0, len: 0, fragmented: true, timescale: e3, duration: e3, samples: [], config: "", codec: "" }, i2.samples = [], i2.aac = new A(c(i2)), i2;
          }
          return i(r2, [{ key: "resetTrack", value: function() {
            this.readyToDecode = false, this.mp4track.codec = "", this.mp4track.channelCount = "", this.mp4track.config = "", this.mp4track.timescale = this.timescale, this.nextDts = 0, this.dts = 0;
          } }, { key: "remux", value: function(e3) {
            if (e3.length > 0) for (var t4 = 0; t4 < e3.length; t4++) {
              var n2 = e3[t4], r3 = n2.units, i2 = r3.byteLength;
              this.samples.push({ units: r3, size: i2, duration: n2.duration }), this.mp4track.len += i2, this.readyToDecode || this.aac.setAACConfig();
            }
          } }, { key: "getPayload", value: function() {
            if (!this.isReady()) return null;
            var e3, t4, n2 = new Uint8Array(this.mp4track.len), r3 = 0, i2 = this.mp4track.samples;
            for (this.dts = this.nextDts; this.samples.length; ) {
              var s2 = this.samples.shift();
              s2.units, (t4 = s2.duration) <= 0 ? (k("remuxer: invalid sample duration at DTS: ".concat(this.nextDts, " :").concat(t4)), this.mp4track.len -= s2.size) : (this.nextDts += t4, e3 = { size: s2.size, duration: t4, cts: 0, flags: { isLeading: 0, isDependedOn: 0, hasRedundancy: 0, degradPrio: 0, dependsOn: 1 } }, n2.set(s2.units, r3), r3 += s2.size, i2.push(e3));
            }
            return i2.length ? new Uint8Array(n2.buffer, 0, this.mp4track.len) : null;
          } }, { key: "getAacParser", value: function() {
            return this.aac;
          } }]), r2;
        })(C), T = (function(e2) {
          a(r2, e2);
          var t3 = l(r2);
          function r2(e3) {
            var i2;
            return n(this, r2), (i2 = t3.call(this)).readyToDecode = false, i2.nextDts = 0, i2.dts = 0, i2.mp4track = { id: C.getTrackID(), type: "video", len: 0, fragmented: true, sps: "", pps: "", fps: 30, width: 0, height: 0, timescale: e3, duration: e3, samples: [] }, i2.samples = [], i2.h264 = new x(c(i2)), i2;
          }
          return i(r2, [{ key: "resetTrack", value: function() {
            this.readyToDecode = false, this.mp4track.sps = "", this.mp4track.pps = "", this.nextDts = 0, this.dts = 0;
          } }, { key: "remux", value: function(e3) {
            var t4, n2 = p(e3);
            try {
              for (n2.s(); !(t4 = n2.n()).done; ) {
                var r3, i2 = t4.value, s2 = [], a2 = 0, o2 = p(i2.units);
                try {
                  for (o2.s(); !(r3 = o2.n()).done; ) {
                    var u2 = r3.value;
                    this.h264.parseNAL(u2) && (s2.push(u2), a2 += u2.getSize());
                  }
                } catch (e4) {
                  o2.e(e4);
                } finally {
                  o2.f();
                }
                s2.length > 0 && this.readyToDecode && (this.mp4track.len += a2, this.samples.push({ units: s2, size: a2, keyFrame: i2.keyFrame, duration: i2.duration, compositionTimeOffset: i2.compositionTimeOffset }));
              }
            } catch (e4) {
              n2.e(e4);
            } finally {
              n2.f();
            }
          } }, { key: "getPayload", value: function() {
            if (!this.isReady()) return null;
            var e3, t4, n2 = new Uint8Array(this.mp4track.len), r3 = 0, i2 = this.mp4track.samples;
            for (this.dts = this.nextDts; this.samples.length; ) {
              var s2 = this.samples.shift(), a2 = s2.units;
              if ((t4 = s2.duration) <= 0) k("remuxer: invalid sample duration at DTS: ".concat(this.nextDts, " :").concat(t4)), this.mp4track.len -= s2.size;
              else {
                this.nextDts += t4, e3 = { size: s2.size, duration: t4, cts: s2.compositionTimeOffset || 0, flags: { isLeading: 0, isDependedOn: 0, hasRedundancy: 0, degradPrio: 0, isNonSync: s2.keyFrame ? 0 : 1, dependsOn: s2.keyFrame ? 2 : 1 } };
                var o2, u2 = p(a2);
                try {
                  for (u2.s(); !(o2 = u2.n()).done; ) {
                    var c2 = o2.value;
                    n2.set(c2.getData(), r3), r3 += c2.getSize();
                  }
                } catch (e4) {
                  u2.e(e4);
                } finally {
                  u2.f();
                }
                i2.push(e3);
              }
            }
            return i2.length ? new Uint8Array(n2.buffer, 0, this.mp4track.len) : null;
          } }]), r2;
        })(C), P = (function(e2) {
          a(r2, e2);
          var t3 = l(r2);
          function r2(e3) {
            var i2;
            return n(this, r2), (i2 = t3.call(this, "remuxer")).initialized = false, i2.trackTypes = [], i2.tracks = {}, i2.seq = 1, i2.env = e3, i2.timescale = 1e3, i2.mediaDuration = 0, i2.aacParser = null, i2;
          }
          return i(r2, [{ key: "addTrack", value: function(e3) {
            if ("video" !== e3 && "both" !== e3 || (this.tracks.video = new T(this.timescale), this.trackTypes.push("video")), "audio" === e3 || "both" === e3) {
              var t4 = new E(this.timescale);
              this.aacParser = t4.getAacParser(), this.tracks.audio = t4, this.trackTypes.push("audio");
            }
          } }, { key: "reset", value: function() {
            var e3, t4 = p(this.trackTypes);
            try {
              for (t4.s(); !(e3 = t4.n()).done; ) {
                var n2 = e3.value;
                this.tracks[n2].resetTrack();
              }
            } catch (e4) {
              t4.e(e4);
            } finally {
              t4.f();
            }
            this.initialized = false;
          } }, { key: "destroy", value: function() {
            this.tracks = {}, this.offAll();
          } }, { key: "flush", value: function() {
            if (this.initialized) {
              var e3, t4 = p(this.trackTypes);
              try {
                for (t4.s(); !(e3 = t4.n()).done; ) {
                  var n2 = e3.value, r3 = this.tracks[n2], i2 = r3.getPayload();
                  if (i2 && i2.byteLength) {
                    var s2 = { type: n2, payload: S(B.moof(this.seq, r3.dts, r3.mp4track), B.mdat(i2)), dts: r3.dts };
                    "video" === n2 && (s2.fps = r3.mp4track.fps), this.dispatch("buffer", s2);
                    var a2 = (o2 = r3.dts / this.timescale, u2 = void 0, c2 = void 0, f2 = void 0, l2 = void 0, l2 = "", u2 = Math.floor(o2), (c2 = parseInt(u2 / 3600, 10) % 24) > 0 && (l2 += (c2 < 10 ? "0" + c2 : c2) + ":"), l2 += ((f2 = parseInt(u2 / 60, 10) % 60) < 10 ? "0" + f2 : f2) + ":" + ((u2 = u2 < 0 ? 0 : u2 % 60) < 10 ? "0" + u2 : u2));
                    k("put segment (".concat(n2, "): dts: ").concat(r3.dts, " frames: ").concat(r3.mp4track.samples.length, " second: ").concat(a2)), r3.flush(), this.seq++;
                  }
                }
              } catch (e4) {
                t4.e(e4);
              } finally {
                t4.f();
              }
            } else this.isReady() && (this.dispatch("ready"), this.initSegment(), this.initialized = true, this.flush());
            var o2, u2, c2, f2, l2;
          } }, { key: "initSegment", value: function() {
            var e3, t4 = [], n2 = p(this.trackTypes);
            try {
              for (n2.s(); !(e3 = n2.n()).done; ) {
                var r3 = e3.value, i2 = this.tracks[r3];
                if ("browser" == this.env) {
                  var s2 = { type: r3, payload: B.initSegment([i2.mp4track], this.mediaDuration, this.timescale) };
                  this.dispatch("buffer", s2);
                } else t4.push(i2.mp4track);
              }
            } catch (e4) {
              n2.e(e4);
            } finally {
              n2.f();
            }
            if ("node" == this.env) {
              var a2 = { type: "all", payload: B.initSegment(t4, this.mediaDuration, this.timescale) };
              this.dispatch("buffer", a2);
            }
            k("Initial segment generated.");
          } }, { key: "isReady", value: function() {
            var e3, t4 = p(this.trackTypes);
            try {
              for (t4.s(); !(e3 = t4.n()).done; ) {
                var n2 = e3.value;
                if (!this.tracks[n2].readyToDecode || !this.tracks[n2].samples.length) return false;
              }
            } catch (e4) {
              t4.e(e4);
            } finally {
              t4.f();
            }
            return true;
          } }, { key: "remux", value: function(e3) {
            var t4, n2 = p(this.trackTypes);
            try {
              for (n2.s(); !(t4 = n2.n()).done; ) {
                var r3 = t4.value, i2 = e3[r3];
                "audio" === r3 && this.tracks.video && !this.tracks.video.readyToDecode || i2.length > 0 && this.tracks[r3].remux(i2);
              }
            } catch (e4) {
              n2.e(e4);
            } finally {
              n2.f();
            }
            this.flush();
          } }]), r2;
        })(U), L = (function(e2) {
          a(r2, e2);
          var t3 = l(r2);
          function r2(e3, i2) {
            var s2;
            return n(this, r2), (s2 = t3.call(this, "buffer")).type = i2, s2.queue = new Uint8Array(), s2.cleaning = false, s2.pendingCleaning = 0, s2.cleanOffset = 30, s2.cleanRanges = [], s2.sourceBuffer = e3, s2.sourceBuffer.addEventListener("updateend", (function() {
              s2.pendingCleaning > 0 && (s2.initCleanup(s2.pendingCleaning), s2.pendingCleaning = 0), s2.cleaning = false, s2.cleanRanges.length && s2.doCleanup();
            })), s2.sourceBuffer.addEventListener("error", (function() {
              s2.dispatch("error", { type: s2.type, name: "buffer", error: "buffer error" });
            })), s2;
          }
          return i(r2, [{ key: "destroy", value: function() {
            this.queue = null, this.sourceBuffer = null, this.offAll();
          } }, { key: "doCleanup", value: function() {
            if (this.cleanRanges.length) {
              var e3 = this.cleanRanges.shift();
              k("".concat(this.type, " remove range [").concat(e3[0], " - ").concat(e3[1], ")")), this.cleaning = true, this.sourceBuffer.remove(e3[0], e3[1]);
            } else this.cleaning = false;
          } }, { key: "initCleanup", value: function(e3) {
            try {
              if (this.sourceBuffer.updating) return void (this.pendingCleaning = e3);
              if (this.sourceBuffer.buffered && this.sourceBuffer.buffered.length && !this.cleaning) {
                for (var t4 = 0; t4 < this.sourceBuffer.buffered.length; ++t4) {
                  var n2 = this.sourceBuffer.buffered.start(t4), r3 = this.sourceBuffer.buffered.end(t4);
                  e3 - n2 > this.cleanOffset && n2 < (r3 = e3 - this.cleanOffset) && this.cleanRanges.push([n2, r3]);
                }
                this.doCleanup();
              }
            } catch (e4) {
              g("Error occured while cleaning ".concat(this.type, " buffer - ").concat(e4.name, ": ").concat(e4.message));
            }
          } }, { key: "doAppend", value: function() {
            if (this.queue.length && this.sourceBuffer && !this.sourceBuffer.updating) try {
              this.sourceBuffer.appendBuffer(this.queue), this.queue = new Uint8Array();
            } catch (t4) {
              var e3 = "unexpectedError";
              "QuotaExceededError" === t4.name ? (k("".concat(this.type, " buffer quota full")), e3 = "QuotaExceeded") : (g("Error occured while appending ".concat(this.type, " buffer - ").concat(t4.name, ": ").concat(t4.message)), e3 = "InvalidStateError"), this.dispatch("error", { type: this.type, name: e3, error: "buffer error" });
            }
          } }, { key: "feed", value: function(e3) {
            this.queue = S(this.queue, e3);
          } }]), r2;
        })(U);
        return (function(r2) {
          a(o2, r2);
          var s2 = l(o2);
          function o2(e2) {
            var r3;
            n(this, o2), (r3 = s2.call(this, "jmuxer")).isReset = false;
            return r3.options = Object.assign({}, { node: "", mode: "both", flushingTime: 500, maxDelay: 500, clearBuffer: true, fps: 30, readFpsFromTrack: false, debug: false, onReady: function() {
            }, onError: function() {
            }, onMissingVideoFrames: function() {
            }, onMissingAudioFrames: function() {
            } }, e2), r3.env = "object" === ("undefined" == typeof process ? "undefined" : t2(process)) && "undefined" == typeof window ? "node" : "browser", r3.options.debug && (v2 = console.log, m = console.error), r3.options.fps || (r3.options.fps = 30), r3.frameDuration = 1e3 / r3.options.fps | 0, r3.remuxController = new P(r3.env), r3.remuxController.addTrack(r3.options.mode), r3.initData(), r3.remuxController.on("buffer", r3.onBuffer.bind(c(r3))), "browser" == r3.env && (r3.remuxController.on("ready", r3.createBuffer.bind(c(r3))), r3.initBrowser()), r3;
          }
          return i(o2, [{ key: "initData", value: function() {
            this.lastCleaningTime = Date.now(), this.kfPosition = [], this.kfCounter = 0, this.pendingUnits = {}, this.remainingData = new Uint8Array(), this.startInterval();
          } }, { key: "initBrowser", value: function() {
            "string" == typeof this.options.node && "" == this.options.node && g("no video element were found to render, provide a valid video element"), this.node = "string" == typeof this.options.node ? document.getElementById(this.options.node) : this.options.node, this.mseReady = false, this.setupMSE();
          } }, { key: "createStream", value: function() {
            var t3 = this.feed.bind(this), n2 = this.destroy.bind(this);
            return this.stream = new e.Duplex({ writableObjectMode: true, read: function(e2) {
            }, write: function(e2, n3, r3) {
              t3(e2), r3();
            }, final: function(e2) {
              n2(), e2();
            } }), this.stream;
          } }, { key: "setupMSE", value: function() {
            if (window.MediaSource = window.MediaSource || window.WebKitMediaSource, !window.MediaSource) throw "Oops! Browser does not support media source extension.";
            this.isMSESupported = !!window.MediaSource, this.mediaSource = new MediaSource(), this.url = URL.createObjectURL(this.mediaSource), this.node.src = this.url, this.mseEnded = false, this.mediaSource.addEventListener("sourceopen", this.onMSEOpen.bind(this)), this.mediaSource.addEventListener("sourceclose", this.onMSEClose.bind(this)), this.mediaSource.addEventListener("webkitsourceopen", this.onMSEOpen.bind(this)), this.mediaSource.addEventListener("webkitsourceclose", this.onMSEClose.bind(this));
          } }, { key: "endMSE", value: function() {
            if (!this.mseEnded) try {
              this.mseEnded = true, this.mediaSource.endOfStream();
            } catch (e2) {
              g("mediasource is not available to end");
            }
          } }, { key: "feed", value: function(e2) {
            var t3, n2, r3, i2 = false, s3 = { video: [], audio: [] };
            if (e2 && this.remuxController) {
              if (r3 = e2.duration ? parseInt(e2.duration) : 0, e2.video) {
                e2.video = S(this.remainingData, e2.video);
                var a2 = h(x.extractNALu(e2.video), 2);
                if (t3 = a2[0], n2 = a2[1], this.remainingData = n2 || new Uint8Array(), !(t3.length > 0)) return g("Failed to extract any NAL units from video data:", n2), void ("function" == typeof this.options.onMissingVideoFrames && this.options.onMissingVideoFrames.call(null, e2));
                s3.video = this.getVideoFrames(t3, r3, e2.compositionTimeOffset), i2 = true;
              }
              if (e2.audio) {
                if (!((t3 = this.remuxController.aacParser.extractAAC(e2.audio)).length > 0)) return g("Failed to extract audio data from:", e2.audio), void ("function" == typeof this.options.onMissingAudioFrames && this.options.onMissingAudioFrames.call(null, e2));
                s3.audio = this.getAudioFrames(t3, r3), i2 = true;
              }
              i2 ? this.remuxController.remux(s3) : g("Input object must have video and/or audio property. Make sure it is a valid typed array");
            }
          } }, { key: "getVideoFrames", value: function(e2, t3, n2) {
            var r3, i2 = this, s3 = [], a2 = [], o3 = 0, u2 = false, c2 = false;
            this.pendingUnits.units && (s3 = this.pendingUnits.units, c2 = this.pendingUnits.vcl, u2 = this.pendingUnits.keyFrame, this.pendingUnits = {});
            var f2, l2 = p(e2);
            try {
              for (l2.s(); !(f2 = l2.n()).done; ) {
                var h2 = f2.value, d2 = new b(h2);
                d2.type() !== b.IDR && d2.type() !== b.NDR || x.parseHeader(d2), s3.length && c2 && (d2.isfmb || !d2.isvcl) && (a2.push({ units: s3, keyFrame: u2 }), s3 = [], u2 = false, c2 = false), s3.push(d2), u2 = u2 || d2.isKeyframe(), c2 = c2 || d2.isvcl;
              }
            } catch (e3) {
              l2.e(e3);
            } finally {
              l2.f();
            }
            if (s3.length) if (t3) if (c2) a2.push({ units: s3, keyFrame: u2 });
            else {
              var y2 = a2.length - 1;
              y2 >= 0 && (a2[y2].units = a2[y2].units.concat(s3));
            }
            else this.pendingUnits = { units: s3, keyFrame: u2, vcl: c2 };
            return r3 = t3 ? t3 / a2.length | 0 : this.frameDuration, o3 = t3 ? t3 - r3 * a2.length : 0, a2.map((function(e3) {
              e3.duration = r3, e3.compositionTimeOffset = n2, o3 > 0 && (e3.duration++, o3--), i2.kfCounter++, e3.keyFrame && i2.options.clearBuffer && i2.kfPosition.push(i2.kfCounter * r3 / 1e3);
            })), k("jmuxer: No. of frames of the last chunk: ".concat(a2.length)), a2;
          } }, { key: "getAudioFrames", value: function(e2, t3) {
            var n2, r3, i2 = [], s3 = 0, a2 = p(e2);
            try {
              for (a2.s(); !(r3 = a2.n()).done; ) {
                var o3 = r3.value;
                i2.push({ units: o3 });
              }
            } catch (e3) {
              a2.e(e3);
            } finally {
              a2.f();
            }
            return n2 = t3 ? t3 / i2.length | 0 : this.frameDuration, s3 = t3 ? t3 - n2 * i2.length : 0, i2.map((function(e3) {
              e3.duration = n2, s3 > 0 && (e3.duration++, s3--);
            })), i2;
          } }, { key: "destroy", value: function() {
            if (this.stopInterval(), this.stream && (this.remuxController.flush(), this.stream.push(null), this.stream = null), this.remuxController && (this.remuxController.destroy(), this.remuxController = null), this.bufferControllers) {
              for (var e2 in this.bufferControllers) this.bufferControllers[e2].destroy();
              this.bufferControllers = null, this.endMSE();
            }
            this.node = false, this.mseReady = false, this.videoStarted = false, this.mediaSource = null;
          } }, { key: "reset", value: function() {
            if (this.stopInterval(), this.isReset = true, this.node.pause(), this.remuxController && this.remuxController.reset(), this.bufferControllers) {
              for (var e2 in this.bufferControllers) this.bufferControllers[e2].destroy();
              this.bufferControllers = null, this.endMSE();
            }
            this.initData(), "browser" == this.env && this.initBrowser(), k("JMuxer was reset");
          } }, { key: "createBuffer", value: function() {
            if (this.mseReady && this.remuxController && this.remuxController.isReady() && !this.bufferControllers) for (var e2 in this.bufferControllers = {}, this.remuxController.tracks) {
              var t3 = this.remuxController.tracks[e2];
              if (!o2.isSupported("".concat(e2, '/mp4; codecs="').concat(t3.mp4track.codec, '"'))) return g("Browser does not support codec"), false;
              var n2 = this.mediaSource.addSourceBuffer("".concat(e2, '/mp4; codecs="').concat(t3.mp4track.codec, '"'));
              this.bufferControllers[e2] = new L(n2, e2), this.bufferControllers[e2].on("error", this.onBufferError.bind(this));
            }
          } }, { key: "startInterval", value: function() {
            var e2 = this;
            this.interval = setInterval((function() {
              e2.options.flushingTime ? e2.applyAndClearBuffer() : e2.bufferControllers && e2.cancelDelay();
            }), this.options.flushingTime || 1e3);
          } }, { key: "stopInterval", value: function() {
            this.interval && clearInterval(this.interval);
          } }, { key: "cancelDelay", value: function() {
            if (this.node.buffered && this.node.buffered.length > 0 && !this.node.seeking) {
              var e2 = this.node.buffered.end(0);
              e2 - this.node.currentTime > this.options.maxDelay / 1e3 && (console.log("delay"), this.node.currentTime = e2 - 1e-3);
            }
          } }, { key: "releaseBuffer", value: function() {
            for (var e2 in this.bufferControllers) this.bufferControllers[e2].doAppend();
          } }, { key: "applyAndClearBuffer", value: function() {
            this.bufferControllers && (this.releaseBuffer(), this.clearBuffer());
          } }, { key: "getSafeClearOffsetOfBuffer", value: function(e2) {
            for (var t3, n2 = "audio" === this.options.mode && e2 || 0, r3 = 0; r3 < this.kfPosition.length && !(this.kfPosition[r3] >= e2); r3++) t3 = this.kfPosition[r3];
            return t3 && (this.kfPosition = this.kfPosition.filter((function(e3) {
              return e3 < t3 && (n2 = e3), e3 >= t3;
            }))), n2;
          } }, { key: "clearBuffer", value: function() {
            if (this.options.clearBuffer && Date.now() - this.lastCleaningTime > 1e4) {
              for (var e2 in this.bufferControllers) {
                var t3 = this.getSafeClearOffsetOfBuffer(this.node.currentTime);
                this.bufferControllers[e2].initCleanup(t3);
              }
              this.lastCleaningTime = Date.now();
            }
          } }, { key: "onBuffer", value: function(e2) {
            this.options.readFpsFromTrack && void 0 !== e2.fps && this.options.fps != e2.fps && (this.options.fps = e2.fps, this.frameDuration = Math.ceil(1e3 / e2.fps), k("JMuxer changed FPS to ".concat(e2.fps, " from track data"))), "browser" == this.env ? this.bufferControllers && this.bufferControllers[e2.type] && this.bufferControllers[e2.type].feed(e2.payload) : this.stream && this.stream.push(e2.payload), 0 === this.options.flushingTime && this.applyAndClearBuffer();
          } }, { key: "onMSEOpen", value: function() {
            this.mseReady = true, URL.revokeObjectURL(this.url), "function" == typeof this.options.onReady && this.options.onReady.call(null, this.isReset);
          } }, { key: "onMSEClose", value: function() {
            this.mseReady = false, this.videoStarted = false;
          } }, { key: "onBufferError", value: function(e2) {
            if ("QuotaExceeded" == e2.name) return k("JMuxer cleaning ".concat(e2.type, " buffer due to QuotaExceeded error")), void this.bufferControllers[e2.type].initCleanup(this.node.currentTime);
            "InvalidStateError" == e2.name ? (k("JMuxer is reseting due to InvalidStateError"), this.reset()) : this.endMSE(), "function" == typeof this.options.onError && this.options.onError.call(null, e2);
          } }], [{ key: "isSupported", value: function(e2) {
            return window.MediaSource && window.MediaSource.isTypeSupported(e2);
          } }]), o2;
        })(U);
      }));
    }
  });

  // web-client/editions/deployment.mjs
  var globalPublicWeb = {
    hosts: ["global.orvant.example", "www.global.orvant.example", "192.0.2.10"],
    wildcardSuffixes: [".ip.global.orvant.example"]
  };
  var ruPublicWeb = {
    hosts: ["ru.orvant.example", "www.ru.orvant.example", "192.0.2.20", "192.0.2.21"],
    wildcardSuffixes: [".ip.ru.orvant.example"]
  };
  var globalRelayNode = { host: "global.orvant.example", webHost: "global.orvant.example" };
  var ruRelayNode = { host: "ru.orvant.example", webHost: "ru.orvant.example" };

  // web-client/editions/texts-ru.mjs
  var texts_ru_default = {
    documentTitlePrefix: "Удалённый рабочий стол Linux — ",
    manifestDescription: "Сверхбыстрый нативный удалённый доступ к Linux",
    scriptFailedMarkup: "⚠️ <strong>Не удалось загрузить скрипт клиента.</strong> Перезагрузите страницу (Cmd+R / Ctrl+F5) и проверьте подключение к серверу.",
    brandText: "Linux Remote",
    server: "Сервер",
    macServer: "Linux-сервер",
    offline: "Не в сети",
    serverSubtitlePrefix: "Сервер Linux Remote • ",
    statusConnected: "Подключено",
    statusConnecting: "Подключение…",
    statusOffline: "Не в сети",
    languageBadgeTitle: "Язык ввода на ПК (нажмите, чтобы переключить)",
    e2eeBadgeTitle: "Сквозное шифрование (AES-256-GCM) включено",
    viewOnlyBadge: "Только просмотр",
    rebootMac: "Перезагрузить ПК",
    fullscreen: "Полноэкранный режим (⛶)",
    clipboard: "Буфер обмена",
    wakeScreen: "Разбудить экран",
    transparency: "Прозрачность",
    debugOverlay: "Отладочная панель (HUD)",
    close: "Закрыть",
    exit: "Выход",
    statResolution: "Разрешение:",
    statDecoder: "Декодер:",
    statFramesDecoded: "Кадров декодировано:",
    statFramesDropped: "Кадров пропущено:",
    statRtt: "Задержка сети:",
    statDecodeTime: "Время декодирования:",
    loginHeading: "Удалённый рабочий стол Linux",
    loginSubtitle: "Прямая трансляция через захват X11 и WebCodecs",
    tabConnectById: "Подключение по ID (Интернет)",
    tabLocalNetwork: "Локальная сеть (LAN)",
    deviceIdLabel: "ID устройства (9 цифр)",
    noRelayConfigured: "Для этого хоста не настроен релей-сервер: по ID к нему не подключиться. Используйте вкладку «Локальная сеть (LAN)».",
    deviceIdHint: "Введите 9-значный код из окна Orvant Server на ПК",
    findInNetwork: "Найти в сети",
    serverAddressLabel: "Адрес сервера (IP в локальной сети)",
    serverAddressPlaceholder: "например, 192.168.1.100:49383",
    sessionPinPassword: "PIN сеанса / пароль",
    passwordPlaceholder: "Временный 6-значный PIN или постоянный пароль",
    sessionPasswordPin: "Пароль сеанса (PIN)",
    sessionPasswordPinPlaceholder: "Временный 6-значный PIN из окна сервера",
    serverPasswordOnMac: "Пароль сервера (на ПК)",
    serverPasswordPlaceholder: "Пароль доступа к серверу на ПК",
    showPassword: "Показать пароль",
    hidePassword: "Скрыть пароль",
    roleControl: "Управление",
    roleControlTitle: "Полный доступ: управление мышью и клавиатурой",
    roleViewer: "Просмотр",
    roleViewerTitle: "Только просмотр: мышь и клавиатура отключены",
    rememberPassword: "Запомнить пароль",
    connectButton: "🚀 Подключиться к ПК",
    connecting: "Подключение…",
    advancedSettings: "Дополнительные настройки (качество, FPS, курсор, движок)",
    frameRate: "Частота кадров",
    scale: "Масштаб экрана",
    scaleRetina: "Retina (2x / HiDPI — высокое)",
    scaleStandard: "Стандартный (1x — обычное)",
    videoEngine: "Видеодвижок",
    engineAuto: "Авто (WebCodecs с запасным MSE)",
    engineWebCodecs: "WebCodecs (минимальная задержка)",
    engineMse: "MediaSource / MSE (универсальная совместимость)",
    batterySaver: "Экономия батареи (30 FPS, 1x)",
    clientCursor: "Курсор клиента (локальный)",
    serverCursor: "Курсор сервера (в потоке)",
    reconnecting: "Переподключение…",
    cancel: "Отмена",
    accessGuideTitle: "Перезагрузка ПК и настройка прокси доступа",
    invalidDeviceId: "Пожалуйста, введите корректный 9-значный ID устройства из окна сервера на ПК",
    useIdTabForInternet: "Для подключения через Интернет используйте вкладку «Подключение по ID (Интернет)». Для локальной сети введите IP-адрес ПК (например, 192.168.1.50) или нажмите «Найти в сети».",
    enterPassword: "Пожалуйста, введите пароль сессии или временный PIN",
    searchingForMac: "Поиск ПК…",
    authenticating: "Аутентификация…",
    verifyingPassword: "Проверка пароля…",
    negotiatingScreen: "Согласование экрана…",
    timeout: "Таймаут",
    idRequired: "Нужен ID",
    switchingRendezvous: "Переключение сервера Rendezvous…",
    switchingBackup: "Переключение на резервный сервер…",
    searchingBackupRelay: "Поиск через резервный узел…",
    transitioning: "Переход к серверу…",
    publicRelayTitle: "⚠️ Прямое подключение к публичному узлу недоступно",
    publicRelayLine1: "Сервер {address} — публичный узел Rendezvous.",
    publicRelayLine2: "Используйте вкладку «ID устройства (Интернет)» и введите 9-значный ID вашего ПК.",
    serverAddressError: "Ошибка адреса сервера ({url}): {message}",
    rendezvousTimeoutTitle: "⏱️ Сервер Rendezvous не отвечает",
    rendezvousTimeoutLine1: "Не удалось подключиться к сигнальному серверу ({url}).",
    rendezvousTimeoutLine2: "Проверьте подключение к Интернету.",
    serverTimeoutTitle: "⏱️ Сервер не отвечает ({address})",
    serverTimeoutLine: "Сервер не ответил в течение 7 секунд.",
    serverTimeoutCauses: "Возможные причины:<br>• изменился IP-адрес ПК;<br>• Orvant Server на ПК не запущен;<br>• воспользуйтесь кнопкой «Найти в сети».",
    connectToMacIp: "⚡ Подключиться к ПК по IP: {address}",
    httpsCertificateHint: "🔒 <strong>Защищённое соединение (HTTPS):</strong> убедитесь, что самоподписанный сертификат сервера принят в браузере.",
    hostResponseTimeoutTitle: "⏱️ Превышено время ожидания ответа от хоста",
    hostResponseTimeoutLine1: "Сервер Rendezvous не получил ответа от хоста <strong>{id}</strong>.",
    hostResponseTimeoutLine2: "Убедитесь, что Orvant Server запущен на ПК и подключён к Интернету.",
    hostNotRespondingTitle: "❌ Хост не отвечает",
    hostNotRespondingLine1: "ПК принял запрос сеанса, но не ответил на аутентификацию.",
    hostNotRespondingLine2: "Убедитесь, что сервер на ПК запущен и подключён к Интернету.",
    relayErrorTitle: "❌ Ошибка подключения к ПК",
    hostUnavailable: "Хост недоступен",
    rendezvousErrorTitle: "❌ Сетевая ошибка Rendezvous ({url})",
    rendezvousErrorLine1: "Не удалось подключиться к сигнальному серверу.",
    rendezvousErrorLine2: "Проверьте сеть или блокировку WebSocket в браузере.",
    connectionErrorTitle: "❌ Ошибка подключения ({address})",
    connectionErrorLine: "Сервер недоступен по указанному адресу или заблокирован браузером.",
    failedToConnectTitle: "❌ Не удалось подключиться к ПК",
    failedToConnectLine1: "Хост закрыл соединение. Возможные причины:",
    failedToConnectCause1: "• Неверный пароль сеанса или PIN.",
    failedToConnectCause2: "• Сервер на ПК временно ограничил доступ после нескольких неудачных попыток.",
    failedToConnectCause3: "• Проверьте PIN в окне Orvant Server на ПК.",
    connectionInterrupted: "Связь с сервером прервана. Автопереподключение…",
    handoverToast: "🎉 Вход в Linux выполнен! Подключение к Orvant...",
    handoverRefusedTitle: "❌ Передача сеанса отклонена",
    handoverRefusedBody: "Узел предложил передать сеанс ПК, подлинность которого этот браузер ещё не проверял. Подключитесь по его ID устройства.",
    preloginRefusedTitle: "❌ Незашифрованный мост отклонён",
    preloginRefusedBody: "Узел предложил мост к экрану входа без сквозного шифрования. Пароль так никогда не отправляется.",
    sessionClosed: "Сеанс закрыт",
    sessionClosedReason: "Сеанс закрыт: {reason}",
    passwordErrorBadge: "Ошибка пароля",
    sessionTerminatedBadge: "Сеанс завершён",
    reconnectingAttempt: "Переподключение ({n})…",
    reconnectAttemptRelay: "Попытка {n} ({s}с) • ID {id}",
    reconnectAttemptDirect: "Попытка {n} ({s}с) • Проверка {target}",
    e2eeUnavailableTitle: "❌ Сквозное шифрование недоступно",
    e2eeUnavailableBody: "На этой странице браузер не предоставляет WebCrypto, поэтому сеанс нельзя защитить. Откройте страницу по HTTPS в современном браузере.",
    e2eeNoAnswerTitle: "❌ Сбой зашифрованного рукопожатия",
    e2eeNoAnswerBody: "Хост не завершил рукопожатие сквозного шифрования. Ничего не отправлено; попробуйте ещё раз.",
    ed25519UnavailableTitle: "❌ Невозможно проверить подлинность хоста",
    ed25519UnavailableBody: "Браузер не умеет проверять подпись Ed25519 хоста, поэтому подключение остановлено до отправки пароля. Используйте современный браузер.",
    mitmError: "❌ Ошибка безопасности: подпись хоста не подтверждена (возможно MITM-перехват)",
    authInvalidServerPassword: "🔑 Неверный пароль сервера",
    authPinExpired: "🔑 Временный PIN устарел или неверен",
    authWrongPasswordBody: "Введённый пароль не совпадает с паролем сервера на ПК.<br>Нажмите <strong>👁️</strong> в поле пароля, чтобы проверить его, или посмотрите меню сервера на ПК.",
    authLockedTitle: "⏳ Доступ временно заблокирован",
    authLanHint: "<br>Для подключения в локальной сети используйте постоянный пароль сервера на ПК (или временный PIN из окна сервера).",
    authPinHint: "<br>Временный PIN сеанса на ПК обновился после отключения.<br>Введите текущий PIN из Orvant на ПК или постоянный пароль.",
    authErrorBadge: "Ошибка входа",
    streamTimeoutTitle: "⏱️ Трансляция экрана не запустилась вовремя",
    streamTimeoutLine1: "Аутентификация прошла, но трансляция экрана не началась вовремя.",
    streamTimeoutLine2: "Убедитесь, что Orvant запущен на ПК и ему доступен экран X11 ($DISPLAY).",
    streamTimeoutBadge: "Нет трансляции экрана",
    sessionTerminatedTitle: "🔴 Сеанс принудительно завершён",
    sessionTerminatedBody: "Администратор сервера на ПК отключил всех клиентов и сбросил временный пароль.",
    sessionTerminatedToast: "Сеанс завершён администратором ПК",
    autostartEnabledToast: "Автозапуск сервера на ПК включён",
    autostartDisabledToast: "Автозапуск сервера на ПК выключен",
    autostartFailedToast: "{state} (не изменён: {error})",
    viewOnlyEnabled: "Включён режим только просмотра",
    controlEnabled: "Включён режим управления",
    vncLoginScreenToast: "🖥️ Подключено к экрану входа Linux. Введите пароль пользователя для входа.",
    connectedStream: "Подключено: поток {w}×{h}",
    connectedStreamHost: " (экран ПК: {w}×{h})",
    httpsHintToast: "💡 Для максимальной плавности и 60 FPS (WebCodecs) используйте HTTPS (порт {port})",
    accessibilityDefault: "Управление заблокировано: экран X11 на ПК не предоставляет ввод XTEST. Запустите X-сервер с расширением XTEST.",
    accessibilityNotEnabled: "Ввод X11 (XTEST) НЕ доступен! Управление заблокировано.",
    accessibilityBlocked: "Ввод X11 (XTEST) недоступен!",
    accessibilityRequired: "На ПК требуется ввод X11 (XTEST)",
    tryingVideoMode: "🔄 Пробуем видеорежим: {label}…",
    noDecoder: "Браузер не поддерживает аппаратное декодирование видео.",
    noDecoderSafari: "Для iPad/iOS 15: откройте Safari -> Настройки -> Дополнения -> Экспериментальные функции -> WebCodecs.",
    videoDecoderNeedsHttps: "VideoDecoder требует HTTPS. Откройте: {url}",
    noVideoSupport: "Этот браузер не поддерживает ни WebCodecs (VideoDecoder), ни MediaSource.",
    httpsNoticeTitle: "Требуется защищённое соединение (HTTPS)",
    httpsNoticeBody: "Браузер отключает аппаратный видеодекодер WebCodecs при незашифрованном HTTP.<br>Перейдите на HTTPS (при первом входе примите сертификат):",
    httpsNoticeButton: "Перейти на HTTPS →",
    iosModalTitle: "Включение WebCodecs на iPad / iOS",
    iosModalSteps: "<li>Откройте приложение «Настройки».</li><li>Перейдите в Safari.</li><li>Откройте «Дополнения».</li><li>Откройте «Флаги функций» («Экспериментальные функции»).</li><li>Включите WebCodecs и перезагрузите страницу.</li>",
    iosModalNote: "Другие браузеры на iOS используют запасной проигрыватель MediaSource.",
    gotIt: "Понятно",
    terminalModeOnTitle: "Режим терминала: ВКЛ (Ctrl передаётся как ⌃ Control)",
    terminalModeOffTitle: "Режим терминала: ВЫКЛ (нажмите, чтобы передавать Ctrl напрямую)",
    terminalModeOnToast: ">_ Режим терминала ВКЛ: Ctrl+C прерывает, Ctrl+Z приостанавливает",
    terminalModeOffToast: "Режим терминала ВЫКЛ: обычные сочетания редактирования",
    touchModeLabel: "Касание",
    padModeLabel: "Тачпад",
    directTouchToast: "Включён режим прямого касания",
    trackpadToast: "Включён режим тачпада",
    macInputLanguage: "Язык ввода на ПК: {description}",
    audioMutedTitle: "Звук выключен (нажмите, чтобы включить)",
    audioEnabledTitle: "Звук включён (нажмите, чтобы выключить)",
    audioOff: "Звук: выкл",
    audioOn: "Звук: вкл",
    grantExpired: "Срок действия одноразовой ссылки подключения (15 минут) истек. Запросите новую ссылку у владельца компьютера.",
    grantLinkToast: "🔐 Защищённая одноразовая ссылка сеанса для ПК: ID {id} (действует 15 мин)",
    legacyLinkToast: "⚠️ Используется устаревший формат ссылки. Рекомендуется обновить ссылку подключения на ПК.",
    oneClickConnectToast: "⚡ Автоматическое подключение по 1-Click ссылке…",
    restoringSessionToast: "⚡ Восстановление сеанса для ID {id}…",
    powerSaving: "Энергосбережение",
    batterySaverQuiet: "🔋 Экономия батареи (тихий режим)",
    displayQuality: "Экран и качество видео",
    batteryBadgeOn: "30 FPS • 1x",
    batteryBadgeOff: "Выкл",
    batterySaverOnTitle: "🔋 Экономия батареи: вкл [Батарея: {pct}%{charging}]",
    batterySaverOffTitle: "🔋 Экономия батареи: выкл [Батарея: {pct}%{charging}]",
    batteryCharging: " (заряжается)",
    batterySaverEnabledToast: "🔋 Экономия батареи включена (30 FPS, 1x, тихий режим)",
    maxQualityToast: "⚡ Максимальное качество (60 FPS, Retina)",
    fpsToast: "FPS: {n}",
    scaleToast: "Масштаб экрана: {n}x",
    macHostScreen: "Экран ПК: {host}",
    videoStreamTitle: "Видеопоток: {size} @ {fps}fps (под клиента)",
    macScreen: "Экран ПК",
    resolutionTitle: "Разрешение потока: {size}\nФизический дисплей ПК: {physical}\nРабочий стол ПК: {points} pt (Retina @{scale}x)",
    serverMenuTitleWithId: "Linux Server [ID: {id} • Поток: {size} • Дисплей ПК: {display}] — нажмите для настроек",
    serverMenuTitle: "Linux Server [Поток: {size} • Дисплей ПК: {display}] — нажмите для настроек",
    brandBadgeTitle: "Linux Remote [Поток: {size}] — нажмите, чтобы сменить вид панели",
    noDiagnostics: "Нет данных диагностики",
    copiedToDevice: "Скопировано в буфер устройства",
    selectAndCopy: "Выделите текст и нажмите Ctrl+C / Cmd+C",
    detailedStatsPanel: "Подробная статистика",
    copyDiagnostics: "Копировать диагностику сеанса",
    diagnosticsTools: "Диагностика и инструменты",
    statStream: "Поток:",
    metricFps: "FPS",
    metricLatency: "Задержка",
    metricBitrate: "Битрейт",
    brandVerticalTitle: "Linux Remote — нажмите для горизонтальной панели (двойной щелчок — к левому краю, перетаскивание — переместить)",
    brandHorizontalTitle: "Linux Remote — нажмите для вертикальной панели",
    toolbarVerticalToast: "Панель: вертикальная (слева, перетаскивается)",
    toolbarHorizontalToast: "Панель: горизонтальная",
    toolbarResetToast: "Панель возвращена к левому краю",
    clientCursorShown: "Курсор клиента: показан",
    clientCursorHidden: "Курсор клиента: скрыт",
    serverCursorShown: "Курсор сервера: в потоке",
    serverCursorHidden: "Курсор сервера: не в потоке",
    wakeSent: "Сигнал пробуждения отправлен",
    screenLocked: "Экран ПК заблокирован (⌘+Ctrl+Q)",
    cursorSection: "Курсор и отслеживание",
    clientCursorLocal: "Курсор клиента (локальный)",
    serverCursorStream: "Курсор сервера (в потоке)",
    interactionMode: "Режим взаимодействия",
    viewOnlyMode: "👁️ Только просмотр",
    macSystemSettings: "Системные настройки ПК",
    launchAtLogin: "Запускать сервер при входе в систему",
    macControls: "Управление ПК",
    lockScreen: "Заблокировать экран",
    requestKeyframe: "Запросить ключевой кадр",
    keyframeRequested: "Ключевой кадр запрошен",
    videoEngineToast: "Видеодвижок: {label}",
    engineLabelAuto: "Авто (WebCodecs / MSE)",
    engineLabelWebCodecs: "WebCodecs",
    engineLabelMse: "MediaSource (MSE)",
    menuLanguage: "Язык: {code}",
    fullscreenEntry: "Полный экран",
    exitFullscreenTitle: "Выйти из полноэкранного режима (ESC / ⤦)",
    reconnectEntry: "Переподключиться",
    disconnectEntry: "Отключиться",
    reconnectingToServer: "Переподключение к серверу...",
    enterAddressAndPassword: "Введите адрес сервера / ID и пароль",
    sessionDisconnected: "Сеанс отключен",
    panelTransparency: "Прозрачность панели (стиль iOS)",
    presetGlass: "Стекло",
    presetBalanced: "Баланс",
    presetStandard: "Стандарт",
    presetSolid: "Сплошная",
    screenResolutionTitle: "Разрешение экрана: {w}×{h} ({scale}x Retina)",
    pastingMacScreenshot: "Вставка скриншота из буфера ПК",
    pastedToast: 'Вставлено: "{text}"',
    pastedFromDeviceToast: 'Вставлено с устройства: "{text}"',
    screenshotPastedToast: "🖼️ Вставлен скриншот ({kb} КБ)",
    macClipboardToast: 'Буфер ПК: "{text}"',
    screenshotInMacClipboard: "🖼️ Скриншот в буфере ПК",
    imageCopiedToast: "📋 Изображение скопировано в буфер устройства",
    imageCopyFailedToast: "Не удалось записать изображение в буфер устройства",
    charCount: "{n} симв.",
    textSentToast: "Текст отправлен в буфер ПК и вставлен ({n} симв.)",
    typingToast: "Ввод текста на ПК ({n} симв.)",
    noImageToast: "В буфере нет изображения",
    screenshotDownloaded: "💾 Скриншот сохранён на устройство",
    clipboardSubtitle: "Синхронизация с ПК в реальном времени",
    clipboardPlaceholder: "Текст из буфера ПК появится здесь автоматически, или введите текст для отправки на ПК...",
    clipboardTextTab: "Текст",
    clipboardImageTab: "Изображение",
    clearText: "Очистить",
    fetchFromMac: "Получить с ПК",
    pasteToMac: "Вставить на ПК",
    typeOnMac: "Напечатать на ПК",
    copyToDevice: "Копировать в буфер устройства",
    copyImageToDevice: "Копировать на устройство",
    downloadPng: "Скачать PNG",
    dropImageHere: "Перетащите изображение сюда или",
    browseFile: "выберите файл",
    pasteImageToMac: "Вставить изображение на ПК",
    noDeviceImageToast: "В буфере обмена устройства нет изображения",
    pressPasteShortcutToast: "Нажмите Ctrl+V / Cmd+V в этом окне, чтобы вставить изображение",
    rebootWaitTitle: "Ожидание перезагрузки ПК…",
    rebootStep1: "Шаг 1/3: Завершение работы и перезапуск Linux ({e}с / {t}с)",
    rebootStep2: "Шаг 2/3: Загрузка системы и запуск сетевых служб ({e}с / {t}с)",
    rebootStep3: "Шаг 3/3: Ожидание запуска сервера Orvant…",
    rebootAttemptSuffix: " (попытка {n})",
    rebootTarget: "Цель: {name} • {where} • прошло {e}с",
    rebootingBadge: "Перезагрузка ({e}с)…",
    rebootTimeoutTitle: "Время ожидания перезагрузки ПК истекло (90с)",
    rebootTimeoutBody: "ПК не ответил за ожидаемое время. Возможные причины:",
    rebootCause1: "Шифрование диска: диск ПК зашифрован и при запуске ждёт пароль (перезагрузка через sudo и systemctl его не разблокирует).",
    rebootCause2: "Окно входа: сервер запускается только после входа пользователя на ПК.",
    rebootCause3: "После перезагрузки у ПК другой локальный адрес.",
    rebootCause4: "Устанавливается обновление системы, или ПК выключен.",
    timeout90: "Таймаут (90с)",
    rebootRetry: "Повторить подключение (90с)",
    rebootVnc: "Подключиться через Screen Sharing (VNC)",
    dismiss: "Закрыть",
    rebootVncTitle: "Открыть Screen Sharing (VNC) (vnc://{ip}:5900)",
    rebootCancelled: "Ожидание перезагрузки отменено",
    macWithId: "ПК (ID {id})",
    macWithIp: "ПК ({ip})",
    reconnectCancelled: "Автоматическое переподключение отменено",
    rebootDoneToast: "✅ ПК успешно перезагружен, сеанс восстановлен!",
    restartTitle: "Перезагрузка Linux",
    restartBodyMarkup: "Использует <code>sudo systemctl reboot</code>, чтобы перезагрузить ПК; зашифрованный диск при запуске всё равно запросит пароль.",
    restartFileVaultNote: "⚠️ Шифрование диска при перезагрузке не разблокируется: ПК перезагружается через sudo и systemctl, и Orvant Server запустится снова после входа пользователя.",
    restartUserLabel: "Учётная запись ПК:",
    restartUserPlaceholder: "имя пользователя Linux",
    restartPasswordLabel: "Пароль администратора ПК (sudo):",
    restartPasswordPlaceholder: "пароль учётной записи Linux",
    restartReopen: "Открыть окна снова после входа",
    restartConfirm: "Перезагрузить",
    restartNeedsPassword: "Введите пароль администратора ПК",
    restartInitiated: "Перезагрузка ПК запущена! Связь прервется.",
    restartError: "Ошибка перезагрузки",
    // LAN search, Screen Sharing line and the access guide
    scanSearching: "Поиск серверов Orvant в локальной сети…",
    scanPlaceholder: "🔍 Поиск ПК в локальной сети…",
    thisMac: "(Этот ПК)",
    online: "В сети",
    openInNewTab: "🔗 Новая вкладка",
    openInNewTabTitle: "Открыть веб-клиент этого ПК в новой вкладке",
    selectServer: "Выбрать",
    serversFound: "✅ Найдено активных серверов: {n}",
    serversFoundPlain: "Найдено активных серверов: {n}",
    passScanningNetwork: "Проход {n}: сканирование сети…",
    passScanningSubnet: "Проход {n}: сканирование {prefix}…",
    scanPass: "Проход {n}",
    scanSubnet: "Подсеть {prefix}",
    scanProgress: "Проход {n} ({prefix}): {scanned}/{total}",
    waitingForMacPass: "Ожидание ПК... ({s}с, проход {n})",
    scanTimedOut: "Время вышло (180с). Серверы не найдены",
    noServersFound: "Серверы Orvant не найдены. Убедитесь, что ПК включён и находится в той же сети.",
    scanStop: "Стоп",
    scanResume: "Продолжить",
    scanPaused: "Поиск приостановлен",
    scanPausedCount: "Поиск приостановлен (найдено: {n})",
    scanRetry: "🔄 Повторить",
    scanCacheCleared: "Кэш очищен. Повторный поиск серверов…",
    checkingKnownIp: "Проверка известного IP ({ip})…",
    waitingForMacBadge: "Ожидание ПК ({s}с)…",
    waitingForMac: "Ожидание ПК…",
    reconnectAttemptScanning: "Попытка {n} ({s}с) • поиск в сети",
    reconnectAttemptRebooting: "Попытка {n} ({s}с) • ПК перезагружается…",
    serverDiscoveredToast: "✅ Сервер найден: {name} ({ip})! Подключение…",
    serverFound: "Сервер найден!",
    connectingToFound: "Подключение к {name} ({ip}:{port})…",
    rebootScanNet: "Поиск в локальной сети",
    rebootProxyGuide: "Инструкция: окно входа",
    guideRestartTitle: "1. Безопасная перезагрузка из сеанса",
    guideRestartBody: "Используйте «Перезагрузить ПК» в меню сервера: ПК перезагрузится через sudo и systemctl, и Orvant Server запустится снова после входа пользователя; зашифрованный диск всё равно ждёт пароль.",
    guideProxyTitle: "2. ПК ждёт в окне входа",
    guideProxyBody: "Orvant Server запускается только после входа пользователя. Запустите отдельную программу LAN-прокси на другом компьютере той же сети: она регистрирует ID устройства ПК и передаёт экран входа, чтобы вы могли войти отсюда.",
    guideVncTitle: "3. Общий экран (VNC) напрямую",
    guideVncBody: "В той же сети откройте этот адрес в программе Общего экрана (VNC):",
    vncSelfWarning: "⚠️ Вы открыли клиент на самом ПК. Подключение к самому себе не поддерживается — используйте этот адрес на другом устройстве:",
    vncNotOffered: "Этот компьютер не предоставляет Общий экран",
    copyButton: "📋 Копировать",
    copiedToast: "📋 Скопировано: {text}",
    copyFailedToast: "Не удалось скопировать: {text}",
    vncAddressCopied: "Адрес VNC скопирован: {link}",
    guideRdpTitle: "4. Microsoft Remote Desktop к LAN-прокси",
    guideRdpBody: "Скачайте файл подключения к LAN-прокси и откройте его в Microsoft Remote Desktop (mstsc). ID устройства берётся из поля выше.",
    rdpHostLabel: "Адрес LAN-прокси (IP или имя):",
    rdpDownload: "💾 Скачать конфигурацию mstsc (.rdp)",
    rdpCopyAddress: "📋 Копировать адрес",
    rdpNeedsId: "⚠️ Введите 9-значный ID устройства в поле выше",
    rdpPublicHostGlobal: "⚠️ VPS не используется для RDP. Укажите локальный IP вашего LAN-прокси или DDNS роутера.",
    rdpPublicHost: "⚠️ VPS не используется для RDP. Укажите локальный IP вашего LAN-прокси или роутера.",
    rdpSavedGlobal: "💾 Сохранён {name} для {host}:{port} (прямой LAN-прокси)",
    rdpSaved: "💾 Файл {name} сохранён для {host}:{port} (LAN-прокси)"
  };

  // web-client/editions/ru.mjs
  var publicWeb = {
    hosts: [...ruPublicWeb.hosts, ...globalPublicWeb.hosts],
    wildcardSuffixes: [...ruPublicWeb.wildcardSuffixes, ...globalPublicWeb.wildcardSuffixes]
  };
  var ru_default = {
    tag: "ru",
    language: "ru",
    defaultHttpsPort: 49383,
    scanPorts: [49383, 49393],
    publicWeb,
    relay: { nodes: [ruRelayNode, globalRelayNode], globalFirstOn: globalPublicWeb },
    texts: texts_ru_default
  };

  // web-client/src/lib/format.js
  function formatDeviceIdString(digits2) {
    const kept = String(digits2 ?? "").replace(/\D/g, "").slice(0, 9);
    return kept.match(/.{1,3}/g)?.join(" ") ?? "";
  }
  function digitsOnly(text) {
    return String(text ?? "").replace(/\D/g, "");
  }
  function isNineDigitId(text) {
    return /^\d{9}$/.test(String(text ?? ""));
  }
  var htmlEntities = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  function escapeHtml(text) {
    return String(text ?? "").replace(/[&<>"']/g, (c) => htmlEntities[c]);
  }
  function fillTemplate(template, values = {}) {
    return String(template).replace(/\{(\w+)\}/g, (whole, name) => name in values ? String(values[name]) : whole);
  }

  // web-client/src/lib/hosts.js
  function normalise(hostname) {
    return String(hostname ?? "").trim().toLowerCase().replace(/\.$/, "");
  }
  function isPublicHostName(hostname, publicWeb2) {
    const name = normalise(hostname).replace(/:\d+$/, "");
    if (!name) return false;
    return publicWeb2.hosts.includes(name) || publicWeb2.wildcardSuffixes.some((suffix) => name.endsWith(suffix));
  }
  function isPrivateOrLocalName(name) {
    if (name === "localhost" || name.endsWith(".local")) return true;
    if (name.startsWith("127.") || name.startsWith("192.168.") || name.startsWith("10.")) return true;
    const match = /^172\.(\d{1,3})\./.exec(name);
    return match !== null && Number(match[1]) >= 16 && Number(match[1]) <= 31;
  }
  function isPublicWebHostEnv(hostname, publicWeb2) {
    const name = normalise(hostname);
    return isPublicHostName(name, publicWeb2) || !isPrivateOrLocalName(name);
  }

  // web-client/src/lib/storage.js
  function makeSafeStorage(getStorage) {
    const store = () => {
      try {
        return getStorage() ?? null;
      } catch {
        return null;
      }
    };
    return {
      get(key, fallback = null) {
        try {
          const value = store()?.getItem(key);
          return value === null || value === void 0 ? fallback : value;
        } catch {
          return fallback;
        }
      },
      set(key, value) {
        try {
          const target = store();
          if (!target) return false;
          target.setItem(key, String(value));
          return true;
        } catch {
          return false;
        }
      },
      remove(key) {
        try {
          const target = store();
          if (!target) return false;
          target.removeItem(key);
          return true;
        } catch {
          return false;
        }
      }
    };
  }

  // web-client/src/lib/version.js
  var APP_VERSION = "1.4.0";
  var BUILD_ID = "2026.12.12.0822";
  var VERSION_TEXT = `v${APP_VERSION} (${BUILD_ID})`;

  // web-client/src/app/env.js
  function t(key, values) {
    const text = ru_default.texts[key];
    if (text === void 0) return key;
    return values ? fillTemplate(text, values) : text;
  }
  var local = makeSafeStorage(() => window.localStorage);
  var session = makeSafeStorage(() => window.sessionStorage);
  var $ = (id) => document.getElementById(id);
  function page() {
    const { protocol, host, hostname, port, pathname } = window.location;
    return { protocol, host, hostname, port, pathname };
  }
  function isPublicWebHostEnv2() {
    return isPublicWebHostEnv(window.location.hostname, ru_default.publicWeb);
  }
  function serverConfig() {
    const config = window.__SERVER_CONFIG__;
    return config && typeof config === "object" ? config : null;
  }
  function firstUsableLocalAddress() {
    const ips = Array.isArray(serverConfig()?.localIPs) ? serverConfig().localIPs.filter((ip) => typeof ip === "string") : [];
    return ips.find((ip) => !ip.startsWith("127.")) ?? ips[0] ?? "127.0.0.1";
  }
  function loggablePageUrl() {
    return window.location.origin + window.location.pathname.replace(/\/(?:ov1_|grant_)[^/]*/g, "/[token]");
  }
  function logRemote(msg) {
    try {
      fetch(`/log?msg=${encodeURIComponent(String(msg))}`, { cache: "no-store" }).catch(() => {
      });
    } catch {
    }
  }

  // web-client/src/app/state.js
  var state = {
    ws: null,
    connectionGeneration: 0,
    activeLoginTab: "id",
    activeConnectTarget: "",
    activeIsRelayMode: false,
    activeTargetDevId: "",
    activeDirectAddress: "",
    // '' until an attempt goes by address: before it there is no address to come back to
    activeSessionPassword: "",
    activeResumeToken: "",
    activeGrantToken: "",
    activeRelayUrl: "",
    activeAttempt: null,
    // {address, password, targetFps, targetScale, isDevIdMode}
    relayHostDeviceId: "",
    isConnecting: false,
    isAuthenticated: false,
    isStreaming: false,
    isAuthFailure: false,
    isServerDisconnected: false,
    peerRelayAttempted: false,
    isViewOnly: false,
    sessionFps: 60,
    lastError: "",
    timers: { open: null, relaySession: null, relayAuth: null, streamReady: null, keepAlive: null, reconnect: null }
  };
  function clearTimer(name) {
    const timer = state.timers[name];
    if (timer === null) return;
    if (name === "keepAlive") clearInterval(timer);
    else clearTimeout(timer);
    state.timers[name] = null;
  }
  function isCurrent(generation, socket) {
    return generation === state.connectionGeneration && (socket === void 0 || socket === state.ws);
  }

  // web-client/src/lib/engines.js
  var CANDIDATES = Object.freeze({
    avcc: Object.freeze({ id: "webcodecs-avcc", engine: "webcodecs", mode: "avcc", label: "WebCodecs (AVCC)" }),
    annexb: Object.freeze({ id: "webcodecs-annexb", engine: "webcodecs", mode: "annexb", label: "WebCodecs (Annex-B)" }),
    mse: Object.freeze({ id: "mse", engine: "mse", mode: "mse", label: "MediaSource (MSE)" })
  });
  function normaliseEnginePreference(value) {
    return value === "webcodecs" || value === "mse" ? value : "auto";
  }
  function candidateList(preference, support) {
    const order = preference === "mse" ? ["mse", "avcc", "annexb"] : ["avcc", "annexb", "mse"];
    return order.filter((name) => name === "mse" ? support.mse : support.webcodecs).map((name) => CANDIDATES[name]);
  }
  function initialEngine(candidates, support) {
    if (candidates.length > 0) return candidates[0].engine;
    if (support.webcodecs) return "webcodecs";
    if (support.mse) return "mse";
    return "none";
  }
  function isLegacyIosDevice(userAgent, platform, maxTouchPoints) {
    return /iPad|iPhone|iPod/.test(userAgent ?? "") || platform === "MacIntel" && (maxTouchPoints ?? 0) > 1;
  }
  function playbackRateForLag(lag) {
    if (lag > 15) return "recover";
    if (lag > 1.5) return 1.35;
    if (lag > 0.6) return 1.15;
    if (lag > 0.18) return 1.05;
    if (lag < 0.06) return 0.95;
    return 1;
  }
  function mseFrameDurationMs(durationMicros, ptsMicros, previousPtsMicros, sessionFps) {
    if (durationMicros > 0 && durationMicros < 2e5) return Math.max(1, Math.round(durationMicros / 1e3));
    const gap = previousPtsMicros === null ? 0 : ptsMicros - previousPtsMicros;
    if (gap > 0 && gap < 2e5) return Math.max(1, Math.round(gap / 1e3));
    return Math.round(1e3 / (sessionFps || 60));
  }
  var HARDWARE_ACCELERATION_ORDER = Object.freeze(["prefer-hardware", "no-preference"]);
  async function firstSupportedDecoderConfig(isConfigSupported, baseConfig) {
    for (const hardwareAcceleration of HARDWARE_ACCELERATION_ORDER) {
      const config = { ...baseConfig, hardwareAcceleration };
      try {
        const answer = await isConfigSupported(config);
        if (answer?.supported) return config;
      } catch {
      }
    }
    return null;
  }

  // web-client/src/lib/toolbar.js
  var TOOLBAR_MARGIN_PX = 4;
  var DEFAULT_OPACITY = 88;
  var MIN_OPACITY = 15;
  var MAX_OPACITY = 100;
  var clamp = (value, low, high) => Math.min(Math.max(value, low), Math.max(low, high));
  function toolbarPlacement(position, size, viewport) {
    return {
      left: clamp(position.x * viewport.width, TOOLBAR_MARGIN_PX, viewport.width - size.width - TOOLBAR_MARGIN_PX),
      top: clamp(position.y * viewport.height, TOOLBAR_MARGIN_PX, viewport.height - size.height - TOOLBAR_MARGIN_PX)
    };
  }
  function clampOpacity(value) {
    return clamp(Math.round(Number(value)), MIN_OPACITY, MAX_OPACITY);
  }
  function storedOpacity(text) {
    const value = Number(text);
    return text !== null && Number.isFinite(value) && value >= MIN_OPACITY && value <= MAX_OPACITY ? Math.round(value) : DEFAULT_OPACITY;
  }
  function pictureCursor(hostCursor2, { viewOnly, clientCursor }) {
    if (viewOnly) return "default";
    if (!clientCursor) return "none";
    if (hostCursor2.dataUrl) return `url("${hostCursor2.dataUrl}") ${hostCursor2.hotX} ${hostCursor2.hotY}, ${hostCursor2.style}`;
    return hostCursor2.style;
  }
  function hostCursorFromMessage(msg) {
    const hot = (value) => typeof value === "number" && Number.isFinite(value) ? Math.round(value) : 0;
    const style = typeof msg.style === "string" && /^[a-z-]+$/.test(msg.style) ? msg.style : "default";
    const dataUrl = typeof msg.dataUrl === "string" && /^data:image\/(?:png|webp);base64,[A-Za-z0-9+/=]+$/.test(msg.dataUrl) ? msg.dataUrl : "";
    return { style, dataUrl, hotX: hot(msg.hotX), hotY: hot(msg.hotY) };
  }
  var SERVER_MENU_WIDTH_PX = 320;
  var MENU_GAP_PX = 12;
  var MENU_RAISE_PX = 20;
  var MENU_BELOW_PX = 8;
  function serverMenuPlacement(button, menuHeight, viewport, vertical) {
    if (vertical) {
      const roomRight = viewport.width - button.right >= button.left;
      return {
        left: roomRight ? button.right + MENU_GAP_PX : button.left - MENU_GAP_PX - SERVER_MENU_WIDTH_PX,
        top: clamp(button.top - MENU_RAISE_PX, MENU_GAP_PX, viewport.height - menuHeight - MENU_GAP_PX)
      };
    }
    return {
      left: clamp(button.left, MENU_GAP_PX, viewport.width - SERVER_MENU_WIDTH_PX - MENU_GAP_PX),
      top: button.bottom + MENU_BELOW_PX
    };
  }
  function opacityAtFraction(fraction) {
    return clampOpacity(15 + clamp(fraction, 0, 1) * 85);
  }
  function serverMenuHostLine(deviceIdText, addressField, pageHost) {
    if (deviceIdText) return `ID: ${deviceIdText}`;
    return String(addressField ?? "").trim() || pageHost || "127.0.0.1";
  }
  function isIPhoneLike({ userAgent, platform, maxTouchPoints, screenWidth, screenHeight }) {
    return isLegacyIosDevice(userAgent, platform, maxTouchPoints) && Math.max(screenWidth, screenHeight) < 1024;
  }
  function wantsLandscapeFullscreen(iPhone, inSession, viewport) {
    return iPhone && inSession && viewport.width > viewport.height && viewport.height <= 520;
  }

  // web-client/src/app/ui.js
  function showToast(msg) {
    const toast = $("toastNotification");
    if (!toast) return;
    toast.textContent = String(msg);
    toast.classList.remove("hidden");
    toast.classList.add("visible");
    setTimeout(() => {
      if (toast.textContent === String(msg)) {
        toast.classList.remove("visible");
        toast.classList.add("hidden");
      }
    }, 3e3);
  }
  function showError(msg, isHtml = false) {
    const box = $("errorMessage");
    if (!box) return;
    if (isHtml) box.innerHTML = msg;
    else box.textContent = msg;
    box.classList.remove("hidden");
    setTimeout(() => box.scrollIntoView?.({ block: "nearest", behavior: "smooth" }), 50);
  }
  function hideError() {
    const box = $("errorMessage");
    if (!box) return;
    box.textContent = "";
    box.classList.add("hidden");
  }
  function showHostError(msg) {
    const message = typeof msg.message === "string" ? msg.message : String(msg.error ?? "");
    showError(escapeHtml(message), true);
    logRemote(`Server error: ${message}`);
  }
  function isErrorShown() {
    const box = $("errorMessage");
    return !!box && !box.classList.contains("hidden") && box.textContent.trim() !== "";
  }
  function errorMarkup(title, ...lines) {
    const body = lines.filter((line) => line !== void 0 && line !== null && line !== "").join("<br>");
    return `<strong>${title}</strong>${body ? `<div class="error-detail">${body}</div>` : ""}`;
  }
  function showGlobalError(msg) {
    const text = String(msg ?? "");
    if (/abort/i.test(text)) return;
    const banner = $("globalErrorBanner");
    if (!banner) return;
    banner.textContent = "";
    const span = document.createElement("span");
    span.textContent = text;
    const close = document.createElement("button");
    close.type = "button";
    close.className = "banner-close";
    close.textContent = "✕";
    close.addEventListener("click", () => banner.classList.add("hidden"));
    banner.append(span, close);
    banner.classList.remove("hidden");
  }
  function activeOrLastDeviceId() {
    const id = state.activeTargetDevId || local.get("orvantLastDeviceId", "");
    return /^\d{9}$/.test(id) ? id : "";
  }
  var badgeSubtitles = { online: "statusConnected", connecting: "statusConnecting", offline: "statusOffline" };
  function updateConnectionBadge(badgeState, text) {
    const badge = $("connectionBadge");
    if (badge) {
      badge.className = `badge badge-${badgeState}`;
      badge.textContent = text;
    }
    for (const id2 of ["serverStatusDot", "smStatusDot"]) {
      const dot = $(id2);
      if (dot) dot.className = `status-dot dot-${badgeState}`;
    }
    const id = activeOrLastDeviceId();
    const name = $("serverNameText");
    if (name) {
      if (id) name.textContent = `ID ${formatDeviceIdString(id)}`;
      else name.textContent = badgeState === "online" ? t("macServer") : t("server");
    }
    const subtitle = $("smStatusSubtitle");
    if (subtitle) {
      const key = badgeSubtitles[badgeState];
      subtitle.textContent = `${t("serverSubtitlePrefix")}${key ? t(key) : text}`;
    }
    renderServerHostLine();
  }
  function renderServerHostLine() {
    const host = $("smServerHost");
    if (!host) return;
    const id = activeOrLastDeviceId();
    host.textContent = serverMenuHostLine(id ? formatDeviceIdString(id) : "", $("serverAddress")?.value, window.location.host);
  }
  function setConnectingState(connecting) {
    state.isConnecting = !!connecting;
    const button = $("connectBtn");
    if (button) button.disabled = !!connecting;
    const label = $("connectBtnText");
    if (label) label.textContent = connecting ? t("connecting") : t("connectButton");
    $("connectSpinner")?.classList.toggle("hidden", !connecting);
  }
  function showAccessibilityBanner(show, msg) {
    let banner = $("accessibilityWarningBanner");
    if (!show) {
      banner?.remove();
      return;
    }
    if (!banner) {
      banner = document.createElement("div");
      banner.id = "accessibilityWarningBanner";
      banner.className = "accessibility-banner";
      document.body.append(banner);
    }
    banner.textContent = "";
    const span = document.createElement("span");
    span.textContent = `⚠️ ${msg || t("accessibilityDefault")}`;
    const close = document.createElement("button");
    close.type = "button";
    close.className = "banner-close";
    close.textContent = "✕";
    close.addEventListener("click", () => banner.remove());
    banner.append(span, close);
  }
  function showLoginScreen(show) {
    $("loginOverlay")?.classList.toggle("hidden", !show);
  }
  var isTouchDevice = () => "ontouchstart" in window || (navigator.maxTouchPoints ?? 0) > 0;
  function switchLoginTab(tab, focusInput = false) {
    const chosen = isPublicWebHostEnv2() || tab !== "lan" ? "id" : "lan";
    state.activeLoginTab = chosen;
    local.set("orvantActiveTab", chosen);
    for (const [name, buttonId, panelId] of [["id", "tabBtnId", "groupDeviceId"], ["lan", "tabBtnLan", "groupServerAddress"]]) {
      const active = name === chosen;
      $(buttonId)?.classList.toggle("active", active);
      $(buttonId)?.setAttribute("aria-selected", String(active));
      $(panelId)?.classList.toggle("hidden", !active);
    }
    const label = $("passwordLabel");
    const field = $("password");
    if (chosen === "id") {
      if (label) label.textContent = t("sessionPasswordPin");
      if (field) field.placeholder = t("sessionPasswordPinPlaceholder");
    } else {
      if (label) label.textContent = t("serverPasswordOnMac");
      if (field) field.placeholder = t("serverPasswordPlaceholder");
      const address = $("serverAddress");
      if (address && !address.value.trim()) address.value = window.location.host;
    }
    if (focusInput && !isTouchDevice()) $(chosen === "id" ? "deviceIdInput" : "serverAddress")?.focus();
  }
  function closeServerMenu() {
    $("serverMenuPopover")?.classList.add("hidden");
  }
  function closeOpacityFlyout() {
    $("iosOpacityFlyout")?.classList.add("hidden");
  }

  // web-client/src/lib/bytes.js
  function toBase64(bytes) {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    let binary = "";
    for (let i = 0; i < view.length; i += 32768) {
      binary += String.fromCharCode.apply(null, view.subarray(i, i + 32768));
    }
    return btoa(binary);
  }
  function fromBase64(text) {
    const binary = atob(String(text));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  function concatBytes(...parts) {
    const total = parts.reduce((sum, part) => sum + part.length, 0);
    const out = new Uint8Array(total);
    let offset = 0;
    for (const part of parts) {
      out.set(part, offset);
      offset += part.length;
    }
    return out;
  }
  function uint64BE(value) {
    const out = new Uint8Array(8);
    new DataView(out.buffer).setBigUint64(0, BigInt(value));
    return out;
  }
  function readUint64BE(bytes, offset) {
    return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getBigUint64(offset);
  }
  function utf8(text) {
    return new TextEncoder().encode(text);
  }

  // web-client/src/lib/passwordVault.js
  function makePasswordVault({ webCrypto, keyStore }) {
    const { subtle } = webCrypto;
    async function sealingKey(create) {
      const existing = await keyStore.get();
      if (existing || !create) return existing ?? null;
      const key = await subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
      await keyStore.put(key);
      return key;
    }
    return {
      async seal(password) {
        const key = await sealingKey(true);
        const iv = webCrypto.getRandomValues(new Uint8Array(12));
        const data = new Uint8Array(await subtle.encrypt({ name: "AES-GCM", iv }, key, utf8(password)));
        return JSON.stringify({ iv: toBase64(iv), data: toBase64(data) });
      },
      // {password} for a sealed value that opens; {legacyPassword} for a plain password an earlier client kept
      // (to be sealed again); {unusable: true} for a sealed value whose key is gone or that does not open.
      async unseal(stored) {
        let record = null;
        try {
          record = JSON.parse(stored);
        } catch {
          record = null;
        }
        if (!record || typeof record !== "object" || typeof record.iv !== "string" || typeof record.data !== "string") {
          return { legacyPassword: String(stored) };
        }
        try {
          const key = await sealingKey(false);
          if (!key) return { unusable: true };
          const plain = await subtle.decrypt({ name: "AES-GCM", iv: fromBase64(record.iv) }, key, fromBase64(record.data));
          return { password: new TextDecoder().decode(plain) };
        } catch {
          return { unusable: true };
        }
      }
    };
  }
  function indexedDbKeyStore(indexedDB, dbName = "orvant", storeName = "keys", keyName = "rememberedPassword") {
    function open() {
      return new Promise((resolve, reject) => {
        const request = indexedDB.open(dbName, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(storeName);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    }
    async function run(mode, action) {
      const db = await open();
      try {
        return await new Promise((resolve, reject) => {
          const tx = db.transaction(storeName, mode);
          const request = action(tx.objectStore(storeName));
          tx.oncomplete = () => resolve(request.result);
          tx.onerror = () => reject(tx.error);
          tx.onabort = () => reject(tx.error);
        });
      } finally {
        db.close();
      }
    }
    return {
      get: () => run("readonly", (store) => store.get(keyName)),
      put: (key) => run("readwrite", (store) => store.put(key, keyName))
    };
  }

  // web-client/src/lib/audio.js
  var AUDIO_LEAD_SECONDS = 0.035;
  var AUDIO_MAX_BACKLOG_SECONDS = 0.15;
  function audioSamples(frame) {
    const needed = frame.frameCount * frame.channels * 2;
    if (frame.samples.length < needed) return null;
    const copy = new Uint8Array(needed);
    copy.set(frame.samples.subarray(0, needed));
    return new Int16Array(copy.buffer);
  }
  function channelData(samples, channels, frameCount) {
    if (channels === 2) {
      const left = new Float32Array(frameCount);
      const right = new Float32Array(frameCount);
      for (let i = 0; i < frameCount; i += 1) {
        left[i] = samples[2 * i] / 32768;
        right[i] = samples[2 * i + 1] / 32768;
      }
      return [left, right];
    }
    const mono = new Float32Array(frameCount);
    for (let i = 0; i < frameCount; i += 1) mono[i] = samples[i] / 32768;
    return [mono];
  }
  function blockStartTime(nextStartTime, now) {
    if (nextStartTime < now || nextStartTime > now + AUDIO_MAX_BACKLOG_SECONDS) return now + AUDIO_LEAD_SECONDS;
    return nextStartTime;
  }

  // web-client/src/app/audio.js
  var MUTED_KEY = "remoteAudioMuted";
  var audio = { context: null, nextStartTime: 0, muted: false };
  function isAudioMuted() {
    return audio.muted;
  }
  function ensureAudioContext() {
    if (!audio.context) {
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextType) return null;
      try {
        audio.context = new AudioContextType({ latencyHint: "interactive", sampleRate: 48e3 });
      } catch {
        try {
          audio.context = new AudioContextType({ latencyHint: "interactive" });
        } catch (error) {
          console.warn("Audio context unavailable", error);
          return null;
        }
      }
    }
    if (audio.context.state === "suspended") audio.context.resume().catch(() => {
    });
    return audio.context;
  }
  function renderMuteControls() {
    const button = $("audioToggleBtn");
    if (button) {
      button.textContent = audio.muted ? "🔇" : "🔊";
      button.title = audio.muted ? t("audioMutedTitle") : t("audioEnabledTitle");
    }
    const menuIcon = $("smAudioIcon");
    if (menuIcon) menuIcon.textContent = audio.muted ? "🔇" : "🔊";
    const menuText = $("smAudioText");
    if (menuText) menuText.textContent = audio.muted ? t("audioOff") : t("audioOn");
  }
  function setAudioMuted(muted) {
    audio.muted = !!muted;
    local.set(MUTED_KEY, audio.muted ? "true" : "false");
    renderMuteControls();
  }
  function toggleAudioMute() {
    ensureAudioContext();
    setAudioMuted(!audio.muted);
  }
  function playAudioChunk(sampleRate, channels, numFrames, samples) {
    const context = audio.context;
    if (!context || context.state !== "running" || audio.muted) return;
    try {
      const data = channelData(samples, channels, numFrames);
      const buffer = context.createBuffer(data.length, numFrames, sampleRate);
      data.forEach((channel, index) => buffer.copyToChannel(channel, index));
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      const startAt = blockStartTime(audio.nextStartTime, context.currentTime);
      source.start(startAt);
      audio.nextStartTime = startAt + buffer.duration;
    } catch (error) {
      console.warn("Audio block skipped", error);
    }
  }
  function handleAudioFrame(frame) {
    if (audio.muted || frame.frameCount === 0) return;
    const samples = audioSamples(frame);
    if (samples) playAudioChunk(frame.sampleRate, frame.channels, frame.frameCount, samples);
  }
  function suspendAudio() {
    if (audio.context?.state === "running") audio.context.suspend().catch(() => {
    });
  }
  function bindAudio() {
    audio.muted = local.get(MUTED_KEY, "false") === "true";
    renderMuteControls();
    const gesture = () => ensureAudioContext();
    window.addEventListener("pointerdown", gesture, { passive: true, capture: true });
    window.addEventListener("keydown", gesture, { passive: true, capture: true });
    $("audioToggleBtn")?.addEventListener("click", toggleAudioMute);
  }

  // web-client/src/lib/e2ee.js
  var E2EE_LABELS = Object.freeze({
    signatureDomain: "orvant-e2ee-v1-host-signing",
    hostToClient: "orvant-e2ee-v1 host-to-client aead",
    clientToHost: "orvant-e2ee-v1 client-to-host aead"
  });
  var IV_LENGTH = 12;
  var GCM_TAG_LENGTH = 16;
  var IdentityUnverifiable = class extends Error {
  };
  async function createClientHello(webCrypto) {
    const keyPair = await webCrypto.subtle.generateKey({ name: "ECDH", namedCurve: "P-256" }, false, ["deriveBits"]);
    const publicKey = new Uint8Array(await webCrypto.subtle.exportKey("raw", keyPair.publicKey));
    const clientNonce = webCrypto.getRandomValues(new Uint8Array(32));
    return {
      message: { type: "e2ee_client_hello", client_ecdh_pub: toBase64(publicKey), client_nonce: toBase64(clientNonce) },
      keyPair,
      clientNonce
    };
  }
  function decodeServerHello(msg) {
    const optional = (value) => typeof value === "string" && value !== "" ? fromBase64(value) : new Uint8Array(0);
    return {
      hostEcdhPub: fromBase64(msg.host_ecdh_pub),
      hostNonce: fromBase64(msg.host_nonce),
      hostIdentityPub: optional(msg.host_identity_pub),
      signature: optional(msg.signature)
    };
  }
  function handshakeSignaturePayload(hostEcdhPub, clientNonce, hostNonce) {
    return concatBytes(utf8(E2EE_LABELS.signatureDomain), hostEcdhPub, clientNonce, hostNonce);
  }
  async function verifyHostSignature(webCrypto, hello, clientNonce) {
    let key;
    try {
      key = await webCrypto.subtle.importKey("raw", hello.hostIdentityPub, { name: "Ed25519" }, false, ["verify"]);
    } catch (error) {
      throw new IdentityUnverifiable(error?.message ?? String(error));
    }
    const payload = handshakeSignaturePayload(hello.hostEcdhPub, clientNonce, hello.hostNonce);
    try {
      return await webCrypto.subtle.verify({ name: "Ed25519" }, key, hello.signature, payload);
    } catch (error) {
      throw new IdentityUnverifiable(error?.message ?? String(error));
    }
  }
  function pinDecision(pinnedBase64, presentedKey) {
    if (!pinnedBase64) return "pin";
    return pinnedBase64 === toBase64(presentedKey) ? "accept" : "reject";
  }
  async function deriveSessionKeys(webCrypto, keyPair, hello, clientNonce) {
    const { subtle } = webCrypto;
    const hostKey = await subtle.importKey("raw", hello.hostEcdhPub, { name: "ECDH", namedCurve: "P-256" }, false, []);
    const shared = await subtle.deriveBits({ name: "ECDH", public: hostKey }, keyPair.privateKey, 256);
    const salt = new Uint8Array(await subtle.digest("SHA-256", concatBytes(hello.hostNonce, clientNonce)));
    const prefixes = new Uint8Array(await subtle.digest("SHA-256", salt));
    const secret = await subtle.importKey("raw", shared, "HKDF", false, ["deriveKey"]);
    const aesKey = (label, usage) => subtle.deriveKey(
      { name: "HKDF", hash: "SHA-256", salt, info: utf8(label) },
      secret,
      { name: "AES-GCM", length: 256 },
      false,
      [usage]
    );
    return {
      openKey: await aesKey(E2EE_LABELS.hostToClient, "decrypt"),
      sealKey: await aesKey(E2EE_LABELS.clientToHost, "encrypt"),
      hostPrefix: prefixes.slice(0, 4),
      clientPrefix: prefixes.slice(4, 8)
    };
  }
  var ReplayGuard = class {
    #last = null;
    admits(counter) {
      return this.#last === null || counter > this.#last;
    }
    commit(counter) {
      this.#last = counter;
    }
    get last() {
      return this.#last;
    }
  };
  var OutgoingSealer = class {
    #subtle;
    #key;
    #prefix;
    #next = 1n;
    #chain = Promise.resolve();
    constructor(webCrypto, key, prefix) {
      this.#subtle = webCrypto.subtle;
      this.#key = key;
      this.#prefix = prefix;
    }
    get nextCounter() {
      return this.#next;
    }
    // deliver(ivCiphertextTag) runs only while isCurrent() holds; resolves once this message is done.
    seal(plaintext, isCurrent2, deliver) {
      const counter = this.#next;
      this.#next += 1n;
      const step = this.#chain.then(async () => {
        if (!isCurrent2()) return false;
        const iv = concatBytes(this.#prefix, uint64BE(counter));
        const sealed = new Uint8Array(await this.#subtle.encrypt({ name: "AES-GCM", iv }, this.#key, plaintext));
        if (!isCurrent2()) return false;
        deliver(concatBytes(iv, sealed));
        return true;
      });
      this.#chain = step.catch(() => false);
      return step;
    }
  };
  var IncomingOpener = class {
    #subtle;
    #key;
    #guard = new ReplayGuard();
    #chain = Promise.resolve();
    constructor(webCrypto, key) {
      this.#subtle = webCrypto.subtle;
      this.#key = key;
    }
    get lastCounter() {
      return this.#guard.last;
    }
    // ivCiphertextTag: the 12-byte IV, the ciphertext and the 16-byte tag.
    open(ivCiphertextTag) {
      const step = this.#chain.then(async () => {
        if (ivCiphertextTag.length < IV_LENGTH + GCM_TAG_LENGTH) return null;
        const iv = ivCiphertextTag.subarray(0, IV_LENGTH);
        const counter = readUint64BE(iv, 4);
        if (!this.#guard.admits(counter)) return null;
        let plain;
        try {
          plain = await this.#subtle.decrypt({ name: "AES-GCM", iv }, this.#key, ivCiphertextTag.subarray(IV_LENGTH));
        } catch {
          return null;
        }
        this.#guard.commit(counter);
        return new Uint8Array(plain);
      });
      this.#chain = step.catch(() => null);
      return step;
    }
  };

  // web-client/src/app/session.js
  var VIEW_ONLY_BLOCKED_TYPES = /* @__PURE__ */ new Set([
    "pointer",
    "scroll",
    "keyboard",
    "switchLanguage",
    "setLanguage",
    "pasteText",
    "pasteImage",
    "typeText",
    "setClipboard",
    "setImageClipboard"
  ]);
  var SEALING_EXEMPT_TYPES = /* @__PURE__ */ new Set(["connect", "e2ee_client_hello", "ping"]);
  var HANDSHAKE_TIMEOUT_MS = 2500;
  var e2ee = freshE2EE();
  function freshE2EE() {
    return { attempt: null, sealer: null, opener: null, established: false };
  }
  function resetE2EE() {
    if (e2ee.attempt?.timer) clearTimeout(e2ee.attempt.timer);
    e2ee = freshE2EE();
    $("e2eeBadge")?.classList.add("hidden");
  }
  function pinStorageKey() {
    const target = state.activeIsRelayMode ? state.activeTargetDevId : state.activeDirectAddress;
    return `orvantHostKey_${target}`;
  }
  async function startE2EEHandshake(generation, socket, onComplete, onFailure) {
    resetE2EE();
    const webCrypto = window.crypto;
    if (!webCrypto?.subtle) {
      logRemote("[E2EE] WebCrypto is not available; refusing to connect without end-to-end encryption");
      onFailure(errorMarkup(t("e2eeUnavailableTitle"), t("e2eeUnavailableBody")));
      return;
    }
    const attempt = { onComplete, onFailure, keyPair: null, clientNonce: null, done: false, timer: null };
    e2ee.attempt = attempt;
    attempt.timer = setTimeout(() => {
      if (e2ee.attempt !== attempt || attempt.done || !isCurrent(generation, socket)) return;
      logRemote("[E2EE] The host did not complete the encrypted handshake in time");
      attempt.onFailure(errorMarkup(t("e2eeNoAnswerTitle"), t("e2eeNoAnswerBody")), { retryable: true });
    }, HANDSHAKE_TIMEOUT_MS);
    try {
      const hello = await createClientHello(webCrypto);
      if (e2ee.attempt !== attempt || !isCurrent(generation, socket)) return;
      attempt.keyPair = hello.keyPair;
      attempt.clientNonce = hello.clientNonce;
      sendJson(hello.message);
    } catch (error) {
      if (e2ee.attempt !== attempt || !isCurrent(generation, socket)) return;
      logRemote(`[E2EE] Handshake failed: ${error?.message ?? error}`);
      attempt.onFailure(errorMarkup(t("e2eeNoAnswerTitle"), t("e2eeNoAnswerBody")), { retryable: true });
    }
  }
  function showIdentityError(attempt, logLine) {
    logRemote(logLine);
    attempt.onFailure(errorMarkup(t("mitmError")));
  }
  async function handleServerHello(msg) {
    const attempt = e2ee.attempt;
    if (!attempt || !attempt.keyPair || attempt.done) return;
    attempt.done = true;
    clearTimeout(attempt.timer);
    const generation = state.connectionGeneration;
    const socket = state.ws;
    let hello;
    try {
      hello = decodeServerHello(msg);
    } catch {
      attempt.onFailure(errorMarkup(t("e2eeNoAnswerTitle"), t("e2eeNoAnswerBody")), { retryable: true });
      return;
    }
    const pinKey = pinStorageKey();
    const pinned = local.get(pinKey, "");
    if (hello.hostIdentityPub.length === 0 || hello.signature.length === 0) {
      if (pinned) showIdentityError(attempt, "[E2EE] Unsigned host hello for a pinned target");
      else showIdentityError(attempt, "[E2EE] The host did not sign its handshake");
      return;
    }
    if (hello.hostIdentityPub.length !== 32 || hello.signature.length !== 64) {
      showIdentityError(attempt, "[E2EE] The host identity key or signature has the wrong size");
      return;
    }
    let valid;
    try {
      valid = await verifyHostSignature(window.crypto, hello, attempt.clientNonce);
    } catch (error) {
      if (!isCurrent(generation, socket)) return;
      logRemote(`[E2EE] Ed25519 verification unavailable: ${error?.message ?? error}`);
      if (error instanceof IdentityUnverifiable) {
        attempt.onFailure(errorMarkup(t("ed25519UnavailableTitle"), t("ed25519UnavailableBody")));
      } else {
        attempt.onFailure(errorMarkup(t("mitmError")));
      }
      return;
    }
    if (!isCurrent(generation, socket)) return;
    const decision = valid ? pinDecision(pinned, hello.hostIdentityPub) : "reject";
    if (decision === "reject") {
      showIdentityError(attempt, "[E2EE] Host identity signature verification failed");
      return;
    }
    try {
      const keys = await deriveSessionKeys(window.crypto, attempt.keyPair, hello, attempt.clientNonce);
      if (!isCurrent(generation, socket) || e2ee.attempt !== attempt) return;
      if (decision === "pin") local.set(pinKey, toBase64(hello.hostIdentityPub));
      e2ee.sealer = new OutgoingSealer(window.crypto, keys.sealKey, keys.clientPrefix);
      e2ee.opener = new IncomingOpener(window.crypto, keys.openKey);
      e2ee.established = true;
    } catch (error) {
      if (!isCurrent(generation, socket)) return;
      logRemote(`[E2EE] Key agreement failed: ${error?.message ?? error}`);
      attempt.onFailure(errorMarkup(t("e2eeNoAnswerTitle"), t("e2eeNoAnswerBody")), { retryable: true });
      return;
    }
    $("e2eeBadge")?.classList.remove("hidden");
    logRemote("[E2EE] Step 3: Session established! AES-256-GCM keys ready");
    attempt.onComplete();
  }
  function handleE2EEError(msg) {
    const attempt = e2ee.attempt;
    if (!attempt || attempt.done) return;
    attempt.done = true;
    clearTimeout(attempt.timer);
    const detail = typeof msg.error === "string" ? msg.error : typeof msg.message === "string" ? msg.message : "";
    logRemote(`[E2EE] The host refused the handshake: ${detail}`);
    attempt.onFailure(errorMarkup(t("e2eeNoAnswerTitle"), t("e2eeNoAnswerBody"), escapeHtml(detail)), { retryable: true });
  }
  function sendJson(obj) {
    if (state.isViewOnly && VIEW_ONLY_BLOCKED_TYPES.has(obj.type)) return;
    const socket = state.ws;
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    if (SEALING_EXEMPT_TYPES.has(obj.type)) {
      socket.send(JSON.stringify(obj));
      return;
    }
    if (!e2ee.established) return;
    const generation = state.connectionGeneration;
    const stillOpen = () => isCurrent(generation, socket) && socket.readyState === WebSocket.OPEN;
    e2ee.sealer.seal(utf8(JSON.stringify(obj)), stillOpen, (sealed) => socket.send(JSON.stringify({ type: "e2ee", payload: toBase64(sealed) }))).catch((error) => console.warn("[E2EE] sealing failed", error));
  }
  async function handleSealedText(payload) {
    const opener = e2ee.opener;
    if (!opener) return;
    let bytes;
    try {
      bytes = fromBase64(payload);
    } catch {
      return;
    }
    if (bytes.length < 28) return;
    const generation = state.connectionGeneration;
    const plain = await opener.open(bytes);
    if (!plain || generation !== state.connectionGeneration || e2ee.opener !== opener) return;
    let inner;
    try {
      inner = JSON.parse(new TextDecoder().decode(plain));
    } catch (error) {
      console.warn("[E2EE] sealed message is not JSON", error);
      return;
    }
    if (inner && typeof inner === "object") handleTextMessage(inner, true);
  }
  async function openSealedFrame(ivCiphertextTag, deliver) {
    const opener = e2ee.opener;
    if (!opener) return;
    const generation = state.connectionGeneration;
    const plain = await opener.open(ivCiphertextTag);
    if (!plain || generation !== state.connectionGeneration || e2ee.opener !== opener) return;
    deliver(plain);
  }
  var handlers = {
    pong: () => {
    }
  };
  function registerMessageHandler(type, handler) {
    handlers[type] = handler;
  }
  function handleTextMessage(msg, sealed = false) {
    const type = msg?.type;
    if (typeof type !== "string") return;
    if (type === "e2ee") {
      if (typeof msg.payload === "string") handleSealedText(msg.payload);
      return;
    }
    if (type === "e2ee_server_hello") {
      handleServerHello(msg);
      return;
    }
    if (type === "e2ee_error") {
      handleE2EEError(msg);
      return;
    }
    if (!sealed) {
      console.warn(`[E2EE] dropped an unsealed "${type}" message`);
      return;
    }
    const handler = handlers[type];
    if (handler) handler(msg);
    else console.log("[Session] unhandled message", type);
  }

  // web-client/src/app/hostCursor.js
  var hostCursor = { style: "default", dataUrl: "", hotX: 0, hotY: 0 };
  function applyCurrentCursorStyle() {
    const clientCursor = local.get("orvantClientCursor", "true") !== "false";
    const cursor = pictureCursor(hostCursor, { viewOnly: state.isViewOnly, clientCursor });
    for (const id of ["videoCanvas", "displayContainer", "mseVideo"]) {
      const el = $(id);
      if (el) el.style.cursor = cursor;
    }
    const virtual = $("virtualCursor");
    if (!virtual) return;
    let image = virtual.querySelector("img");
    if (hostCursor.dataUrl) {
      if (!image) {
        image = document.createElement("img");
        image.alt = "";
        virtual.append(image);
      }
      image.src = hostCursor.dataUrl;
      image.style.transform = `translate(${-hostCursor.hotX}px, ${-hostCursor.hotY}px)`;
      virtual.querySelector("svg")?.classList.add("hidden");
    } else {
      image?.remove();
      virtual.querySelector("svg")?.classList.remove("hidden");
    }
  }
  function handleRemoteCursorStyle(msg) {
    hostCursor = hostCursorFromMessage(msg);
    applyCurrentCursorStyle();
  }
  function resetHostCursor() {
    hostCursor = { style: "default", dataUrl: "", hotX: 0, hotY: 0 };
    applyCurrentCursorStyle();
  }
  function bindHostCursor() {
    registerMessageHandler("cursorStyle", handleRemoteCursorStyle);
  }

  // web-client/src/lib/endpoints.js
  var schemePrefix = /^(?:https?|wss?):\/\//i;
  function normaliseDirectAddress(address, page2, defaultPort) {
    let text = String(address ?? "").trim().replace(schemePrefix, "");
    text = text.replace(/[/?#].*$/, "");
    if (!text) {
      return page2.host ? withPort(page2.host, page2.port, defaultPort) : `127.0.0.1:${defaultPort}`;
    }
    return withPort(text, page2.port, defaultPort);
  }
  function hasPort(hostAndPort) {
    if (hostAndPort.startsWith("[")) return /\]:\d+$/.test(hostAndPort);
    return /:\d+$/.test(hostAndPort);
  }
  function withPort(hostAndPort, pagePort, defaultPort) {
    return hasPort(hostAndPort) ? hostAndPort : `${hostAndPort}:${pagePort || defaultPort}`;
  }
  function directWebSocketUrl(hostAndPort, page2) {
    const plainLocal = page2.protocol === "http:" && (page2.hostname === "localhost" || page2.hostname === "127.0.0.1");
    return `${plainLocal ? "ws:" : "wss:"}//${hostAndPort}/ws`;
  }
  function isDeviceIdAddress(address) {
    return /^\d{9}$/.test(String(address ?? "").trim());
  }
  function isLanProxyPage(page2, edition, publicWebMode) {
    return edition.tag === "ru" && !publicWebMode && (page2.pathname.startsWith("/client") || page2.port === "8080");
  }
  function relayEndpoints(page2, edition) {
    const pageScheme = page2.protocol === "https:" ? "wss:" : "ws:";
    let [primary, secondary] = edition.relay.nodes;
    if (edition.relay.globalFirstOn && isPublicHostName(page2.hostname, edition.relay.globalFirstOn)) {
      [primary, secondary] = [secondary, primary];
    }
    const primaryUrl = page2.hostname === primary.webHost ? `${pageScheme}//${page2.host}/ws` : `wss://${primary.host}/ws`;
    return { primary: primaryUrl, secondary: `${pageScheme}//${secondary.host}/ws` };
  }

  // web-client/src/app/auth.js
  function resumeTokenForLogin() {
    const key = state.activeIsRelayMode ? state.relayHostDeviceId || state.activeTargetDevId : "direct";
    return local.get(`orvantResumeToken_${key}`, "") || state.activeResumeToken || "";
  }
  function sendAuth() {
    const attempt = state.activeAttempt ?? {};
    const password = attempt.password || state.activeSessionPassword || state.activeGrantToken || "";
    const msg = { type: "auth", password };
    if (state.activeGrantToken) msg.grantToken = state.activeGrantToken;
    const token = resumeTokenForLogin();
    if (token) msg.reconnectToken = token;
    sendJson(msg);
  }
  function forgetResumeTokens() {
    if (/^\d{9}$/.test(state.activeTargetDevId)) local.remove(`orvantResumeToken_${state.activeTargetDevId}`);
    local.remove("orvantResumeToken_direct");
    state.activeResumeToken = "";
  }

  // web-client/src/lib/avc.js
  var START_CODE = Uint8Array.of(0, 0, 0, 1);
  var ACCESS_UNIT_DELIMITER = Uint8Array.of(0, 0, 0, 1, 9, 240);
  var HIGH_PROFILES = /* @__PURE__ */ new Set([100, 110, 122, 144]);
  function buildAvcC(sps, pps) {
    const extension = HIGH_PROFILES.has(sps[1]) ? [253, 248, 248, 0] : [];
    const out = new Uint8Array(11 + sps.length + pps.length + extension.length);
    let o = 0;
    out.set([1, sps[1], sps[2], sps[3], 255, 225, sps.length >> 8, sps.length & 255], o);
    o += 8;
    out.set(sps, o);
    o += sps.length;
    out.set([1, pps.length >> 8, pps.length & 255], o);
    o += 3;
    out.set(pps, o);
    o += pps.length;
    out.set(extension, o);
    return out;
  }
  function codecString(sps) {
    if (!sps || sps.length < 4) return null;
    const hex = (b) => b.toString(16).padStart(2, "0");
    return `avc1.${hex(sps[1])}${hex(sps[2])}${hex(sps[3])}`;
  }
  function avccToAnnexB(accessUnit, isKey, sps, pps) {
    const parts = [];
    if (isKey && sps && pps) parts.push(START_CODE, sps, START_CODE, pps);
    const view = new DataView(accessUnit.buffer, accessUnit.byteOffset, accessUnit.byteLength);
    let offset = 0;
    while (offset + 4 <= accessUnit.length) {
      const length = view.getUint32(offset);
      if (offset + 4 + length > accessUnit.length) break;
      parts.push(START_CODE, accessUnit.subarray(offset + 4, offset + 4 + length));
      offset += 4 + length;
    }
    const total = parts.reduce((sum, p) => sum + p.length, 0);
    const out = new Uint8Array(total);
    let o = 0;
    for (const p of parts) {
      out.set(p, o);
      o += p.length;
    }
    return out;
  }
  function withAccessUnitDelimiter(annexB) {
    const out = new Uint8Array(annexB.length + ACCESS_UNIT_DELIMITER.length);
    out.set(annexB, 0);
    out.set(ACCESS_UNIT_DELIMITER, annexB.length);
    return out;
  }

  // web-client/src/lib/frames.js
  var TAG_CONFIG = 1;
  var TAG_ACCESS_UNIT = 2;
  var TAG_AUDIO = 3;
  var TAG_SEALED = 10;
  function own(bytes) {
    return bytes.slice();
  }
  function parseConfig(bytes, view) {
    if (bytes.length < 3) return null;
    const spsLength = view.getUint16(1);
    let o = 3 + spsLength;
    if (o + 2 > bytes.length) return null;
    const ppsLength = view.getUint16(o);
    const ppsStart = o + 2;
    o = ppsStart + ppsLength;
    if (o + 4 > bytes.length) return null;
    const width = view.getUint16(o);
    const height = view.getUint16(o + 2);
    o += 4;
    let avcC = null;
    if (o < bytes.length) {
      if (o + 2 > bytes.length) return null;
      const avcCLength = view.getUint16(o);
      if (o + 2 + avcCLength > bytes.length) return null;
      if (avcCLength > 0) avcC = own(bytes.subarray(o + 2, o + 2 + avcCLength));
    }
    return {
      kind: "config",
      sps: own(bytes.subarray(3, 3 + spsLength)),
      pps: own(bytes.subarray(ppsStart, ppsStart + ppsLength)),
      width,
      height,
      avcC
    };
  }
  function parseAccessUnit(bytes, view) {
    if (bytes.length < 14) return null;
    return {
      kind: "accessUnit",
      isKey: bytes[1] === 1,
      ptsMicros: view.getUint32(2) * 2 ** 32 + view.getUint32(6),
      durationMicros: view.getUint32(10),
      data: own(bytes.subarray(14))
    };
  }
  function parseAudio(bytes, view) {
    if (bytes.length < 16) return null;
    return {
      kind: "audio",
      channels: bytes[1],
      sampleRate: view.getUint32(2),
      frameCount: view.getUint16(6),
      ptsMicros: view.getUint32(8) * 2 ** 32 + view.getUint32(12),
      samples: bytes.subarray(16)
    };
  }
  function parseSealed(bytes) {
    if (bytes.length < 29) return null;
    return { kind: "sealed", ivCiphertextTag: bytes.subarray(1) };
  }
  var parsers = {
    [TAG_CONFIG]: parseConfig,
    [TAG_ACCESS_UNIT]: parseAccessUnit,
    [TAG_AUDIO]: parseAudio,
    [TAG_SEALED]: parseSealed
  };
  function parseBinaryFrame(input2) {
    const bytes = input2 instanceof Uint8Array ? input2 : new Uint8Array(input2);
    if (bytes.length === 0) return { kind: "malformed", tag: null, length: 0 };
    const tag = bytes[0];
    const parser = parsers[tag];
    if (!parser) return { kind: "unknown", tag, length: bytes.length };
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    return parser(bytes, view) ?? { kind: "malformed", tag, length: bytes.length };
  }

  // web-client/src/app/pipelineState.js
  var KEYFRAME_THROTTLE_MS = 1500;
  var v = {
    preference: "auto",
    candidates: [],
    candidate: null,
    engine: "none",
    mode: "annexb",
    sps: null,
    pps: null,
    avcC: null,
    codec: "",
    isDecoderConfigured: false,
    configuring: null,
    pendingKeyFrame: null,
    hasReceivedFirstKeyFrame: false,
    avccRuntimeFailed: false,
    decoder: null,
    waitingPicture: null,
    jmuxer: null,
    isMseReady: false,
    pendingMseKeyFrame: null,
    lastMsePts: null,
    presentationGeneration: 0,
    lastKeyFrameRequestAt: 0,
    lastBinaryAt: 0,
    lastAccessUnitAt: 0,
    drawnAnything: false,
    recovering: false,
    lastRecoveryAt: -Infinity,
    lastSwitchAt: -Infinity,
    hostPixelWidth: 0,
    hostPixelHeight: 0,
    lastError: "",
    lastRenderError: "",
    counters: null,
    verifier: null,
    layoutKey: "",
    layoutPending: false,
    mseFrozen: { position: -1, since: 0 }
  };
  function freshCounters() {
    return {
      binary: 0,
      bytes: 0,
      config: 0,
      frames: 0,
      audio: 0,
      malformed: 0,
      unknown: 0,
      lastUnknownTag: null,
      lastUnknownLength: 0,
      submitted: 0,
      decoded: 0,
      dropped: 0,
      rendered: 0,
      tickFrames: 0,
      tickBytes: 0
    };
  }
  v.counters = freshCounters();
  var pipeline = {
    recoverStalledDecoder: () => {
    },
    cycleToNextDisplayOption: () => {
    },
    verifierTick: () => {
    }
  };
  function requestKeyFrame(force = false) {
    const now = performance.now();
    if (!force && now - v.lastKeyFrameRequestAt <= KEYFRAME_THROTTLE_MS) return;
    v.lastKeyFrameRequestAt = now;
    sendJson({ type: "keyframe" });
  }

  // web-client/src/lib/layout.js
  function fitPicture(pictureWidth, pictureHeight, containerWidth, containerHeight) {
    if (!(pictureWidth > 0 && pictureHeight > 0 && containerWidth > 0 && containerHeight > 0)) {
      return { width: Math.max(0, Math.floor(containerWidth)), height: Math.max(0, Math.floor(containerHeight)) };
    }
    const pictureRatio = pictureWidth / pictureHeight;
    if (containerWidth / containerHeight > pictureRatio) {
      return { width: Math.floor(containerHeight * pictureRatio), height: Math.floor(containerHeight) };
    }
    return { width: Math.floor(containerWidth), height: Math.floor(containerWidth / pictureRatio) };
  }
  function normalisedPosition(clientX, clientY, rect) {
    if (!rect || !(rect.width > 0) || !(rect.height > 0)) return null;
    const dx = clientX - rect.left;
    const dy = clientY - rect.top;
    if (dx < 0 || dy < 0 || dx > rect.width || dy > rect.height) return null;
    const clamp2 = (v2) => Math.min(1, Math.max(0, v2));
    return { x: clamp2(dx / rect.width), y: clamp2(dy / rect.height) };
  }

  // web-client/src/app/presenter.js
  var canvas = () => $("videoCanvas");
  var video = () => $("mseVideo");
  var ctx2d = null;
  function createCanvasContext() {
    const el = canvas();
    if (!el) return;
    ctx2d = el.getContext("2d", { alpha: false });
    applySmoothing();
  }
  var smoothing = true;
  function applySmoothing() {
    if (!ctx2d) return;
    ctx2d.imageSmoothingEnabled = smoothing;
    if (smoothing) ctx2d.imageSmoothingQuality = "high";
  }
  function setCanvasSmoothing(enabled) {
    smoothing = enabled;
    applySmoothing();
  }
  function setAspectRatio(width, height) {
    for (const el of [canvas(), video()]) if (el) el.style.aspectRatio = `${width} / ${height}`;
  }
  function sizeCanvas(width, height) {
    const el = canvas();
    if (!el || el.width === width && el.height === height) return false;
    el.width = width;
    el.height = height;
    applySmoothing();
    return true;
  }
  function drawDecodedFrame(frame) {
    try {
      if (document.hidden) return;
      const el = canvas();
      const width = frame.displayWidth;
      const height = frame.displayHeight;
      if (sizeCanvas(width, height)) {
        setAspectRatio(width, height);
        console.log(`Canvas dimensions updated to ${width}x${height}`);
        scheduleLayout();
      }
      ctx2d.drawImage(frame, 0, 0, el.width, el.height);
      pictureShown(1, width, height);
      if (/^(Frame skipped|DECODER_ERROR|decoder\.decode error)/.test(v.lastError)) v.lastError = "";
    } catch (error) {
      v.lastRenderError = `${error?.name}: ${error?.message}`;
      console.warn(`Canvas drawImage error: ${error?.name}: ${error?.message}`);
    } finally {
      frame.close();
    }
  }
  function pictureShown(count, width, height) {
    v.counters.rendered += count;
    v.counters.tickFrames += count;
    if (v.verifier) v.verifier.rendered += count;
    if (!v.drawnAnything) {
      v.drawnAnything = true;
      logRemote(`First frame rendered: ${width}x${height}`);
      scheduleLayout();
    }
    if (v.verifier && !v.verifier.verified) pipeline.verifierTick();
  }
  function setStatDecoder(text) {
    const el = $("statDecoder");
    if (el) el.textContent = text;
  }
  function scheduleLayout() {
    if (v.layoutPending) return;
    v.layoutPending = true;
    requestAnimationFrame(() => {
      v.layoutPending = false;
      adjustCanvasLayout();
    });
  }
  function adjustCanvasLayout() {
    const container = $("displayContainer");
    const bar2 = $("statusBar");
    if (!container) return;
    const barHidden = !bar2 || bar2.classList.contains("hidden") || getComputedStyle(bar2).display === "none";
    const vertical = !barHidden && bar2.classList.contains("vertical");
    let top = 0;
    let left = 0;
    let right = 0;
    if (vertical) {
      const rect = bar2.getBoundingClientRect();
      const gutter = Math.max(38, Math.ceil(rect.width + 12));
      const onLeft = rect.left + rect.width / 2 < window.innerWidth / 2;
      document.body.classList.add("toolbar-vertical");
      document.body.classList.toggle("dock-left", onLeft);
      document.body.classList.toggle("dock-right", !onLeft);
      if (onLeft) left = gutter;
      else right = gutter;
    } else {
      document.body.classList.remove("toolbar-vertical", "dock-left", "dock-right");
      if (!barHidden) top = bar2.getBoundingClientRect().height || 38;
    }
    const mse = v.engine === "mse" && !video()?.classList.contains("hidden");
    const pictureWidth = mse ? video().videoWidth || canvas()?.width : canvas()?.width;
    const pictureHeight = mse ? video().videoHeight || canvas()?.height : canvas()?.height;
    const areaWidth = window.innerWidth - left - right;
    const areaHeight = window.innerHeight - top;
    const key = [top, left, right, areaWidth, areaHeight, pictureWidth, pictureHeight].join("|");
    if (key === v.layoutKey) return;
    v.layoutKey = key;
    container.style.top = `${top}px`;
    container.style.left = `${left}px`;
    container.style.right = `${right}px`;
    const fit = fitPicture(pictureWidth, pictureHeight, areaWidth, areaHeight);
    for (const el of [canvas(), video()]) {
      if (!el) continue;
      el.style.width = `${fit.width}px`;
      el.style.height = `${fit.height}px`;
    }
    window.dispatchEvent(new CustomEvent("orvant:layout"));
  }
  function bindLayout() {
    window.addEventListener("resize", scheduleLayout);
    const container = $("displayContainer");
    if (container && typeof ResizeObserver === "function") new ResizeObserver(scheduleLayout).observe(container);
  }

  // web-client/src/app/webcodecs.js
  var MAX_DECODE_QUEUE = 8;
  function currentWebCodecsMode() {
    const mode = v.candidate?.engine === "webcodecs" ? v.candidate.mode : v.mode;
    return mode === "avcc" && v.avccRuntimeFailed ? "annexb" : mode;
  }
  function createDecoder() {
    if (typeof window.VideoDecoder !== "function") return null;
    const decoder = new VideoDecoder({
      output: (frame) => pictureDecoded(decoder, frame),
      error: (error) => onDecoderError(decoder, error)
    });
    v.decoder = decoder;
    v.isDecoderConfigured = false;
    return decoder;
  }
  function closeDecoder() {
    const decoder = v.decoder;
    discardWaitingPicture();
    v.decoder = null;
    v.isDecoderConfigured = false;
    v.configuring = null;
    v.pendingKeyFrame = null;
    if (decoder && decoder.state !== "closed") {
      try {
        decoder.close();
      } catch {
      }
    }
  }
  function onDecoderError(decoder, error) {
    if (decoder !== v.decoder) return;
    v.lastError = `DECODER_ERROR: ${error?.name}: ${error?.message} (${v.mode})`;
    v.counters.dropped += 1;
    v.isDecoderConfigured = false;
    if (v.mode === "avcc") {
      v.avccRuntimeFailed = true;
      v.mode = "annexb";
      closeDecoder();
      createDecoder();
      configureDecoder();
      requestKeyFrame(true);
    } else if (v.candidates.length > 1) {
      pipeline.cycleToNextDisplayOption(v.lastError);
    } else {
      pipeline.recoverStalledDecoder("decoder_error");
    }
  }
  function configureDecoder() {
    if (!v.codec) return Promise.resolve(false);
    if (!v.decoder || v.decoder.state === "closed") createDecoder();
    if (!v.decoder) return Promise.resolve(false);
    const decoder = v.decoder;
    const mode = currentWebCodecsMode();
    v.mode = mode;
    const base = { codec: v.codec, optimizeForLatency: true };
    if (mode === "avcc") base.description = v.avcC;
    const attempt = {};
    v.configuring = attempt;
    return firstSupportedDecoderConfig((config) => VideoDecoder.isConfigSupported(config), base).then((config) => {
      if (v.configuring !== attempt || v.decoder !== decoder) return false;
      v.configuring = null;
      const fail = (message) => {
        if (mode === "avcc") {
          v.avccRuntimeFailed = true;
          return configureDecoder();
        }
        v.lastError = `decoder.configure failed (${mode}): ${message}`;
        pipeline.cycleToNextDisplayOption(v.lastError);
        return false;
      };
      if (!config) return fail("unsupported configuration");
      try {
        decoder.configure(config);
      } catch (error) {
        return fail(error?.message ?? String(error));
      }
      v.isDecoderConfigured = true;
      v.acceleration = config.hardwareAcceleration;
      setStatDecoder(`${v.codec} (${mode.toUpperCase()})`);
      const pending = v.pendingKeyFrame;
      v.pendingKeyFrame = null;
      if (pending && !v.hasReceivedFirstKeyFrame) {
        v.hasReceivedFirstKeyFrame = true;
        decodeWebCodecs(pending);
      }
      return true;
    });
  }
  function decodeWebCodecs(frame) {
    const decoder = v.decoder;
    if (!decoder || decoder.state !== "configured") {
      if (!/^(DECODER_ERROR|decoder\.configure)/.test(v.lastError)) v.lastError = `Frame skipped: decoder state is ${decoder?.state ?? "missing"}`;
      return;
    }
    const payload = v.mode === "avcc" ? frame.data : avccToAnnexB(frame.data, frame.isKey, v.sps, v.pps);
    const queued = decoder.decodeQueueSize ?? v.counters.submitted - v.counters.decoded;
    if (queued > MAX_DECODE_QUEUE) {
      decoder.reset();
      discardWaitingPicture();
      v.counters.submitted = v.counters.decoded;
      v.hasReceivedFirstKeyFrame = false;
      v.isDecoderConfigured = false;
      configureDecoder();
      requestKeyFrame(true);
      return;
    }
    try {
      decoder.decode(new EncodedVideoChunk({ type: frame.isKey ? "key" : "delta", timestamp: frame.ptsMicros, data: payload }));
      v.counters.submitted += 1;
      describeChunk(v.mode, frame.isKey, payload, frame.ptsMicros);
    } catch (error) {
      v.lastError = `decoder.decode error (${v.mode}): ${error?.message ?? error}`;
      if (v.mode === "avcc") {
        v.avccRuntimeFailed = true;
        v.mode = "annexb";
        pipeline.recoverStalledDecoder("avcc_decode_error");
      } else if (v.candidates.length > 1) {
        pipeline.cycleToNextDisplayOption(v.lastError);
      } else {
        requestKeyFrame();
      }
    }
  }
  var drawTask = null;
  function pictureDecoded(decoder, frame) {
    v.counters.decoded += 1;
    if (decoder !== v.decoder || document.hidden) {
      frame.close();
      return;
    }
    const drawQueued = v.waitingPicture !== null;
    discardWaitingPicture();
    v.waitingPicture = frame;
    if (drawQueued) return;
    if (!drawTask) {
      drawTask = new MessageChannel();
      drawTask.port1.onmessage = drawWaitingPicture;
    }
    drawTask.port2.postMessage(null);
  }
  function discardWaitingPicture() {
    v.waitingPicture?.close();
    v.waitingPicture = null;
  }
  function drawWaitingPicture() {
    const frame = v.waitingPicture;
    v.waitingPicture = null;
    if (frame) drawDecodedFrame(frame);
  }
  function describeChunk(mode, isKey, payload, pts) {
    const n = v.counters.submitted;
    if (n > 5 && !isKey) return;
    const hex = Array.from(payload.subarray(0, 24), (b) => b.toString(16).padStart(2, "0")).join("");
    v.lastChunk = `#${n}: mode=${mode} key=${isKey} len=${payload.length} pts=${pts} hex=${hex}`;
  }

  // web-client/src/app/mse.js
  var import_jmuxer = __toESM(require_jmuxer_min(), 1);
  var MSE_MIME_CODECS = ["avc1.42E01E", "avc1.4d401f", "avc1.640028"];
  function mseClass() {
    return window.ManagedMediaSource || window.MediaSource || window.WebKitMediaSource || null;
  }
  function mseSupported() {
    const source = mseClass();
    return typeof import_jmuxer.default === "function" && !!source && MSE_MIME_CODECS.some((codec) => {
      try {
        return source.isTypeSupported(`video/mp4; codecs="${codec}"`);
      } catch {
        return false;
      }
    });
  }
  function destroyJmuxer() {
    const jm = v.jmuxer;
    v.jmuxer = null;
    v.isMseReady = false;
    v.pendingMseKeyFrame = null;
    v.lastMsePts = null;
    if (jm) {
      try {
        jm.destroy();
      } catch {
      }
    }
  }
  function emptyVideoElement() {
    const el = video();
    if (!el) return;
    el.onerror = null;
    el.onwaiting = null;
    el.onresize = null;
    el.removeAttribute("src");
    try {
      el.load();
    } catch {
    }
  }
  function initMseDecoder() {
    destroyJmuxer();
    const el = video();
    if (!el) return;
    el.classList.remove("hidden");
    canvas()?.classList.add("hidden");
    const presentation = ++v.presentationGeneration;
    const generation = state.connectionGeneration;
    const jm = new import_jmuxer.default({
      node: el,
      mode: "video",
      flushingTime: 0,
      maxDelay: 1e5,
      fps: state.sessionFps || 60,
      clearBuffer: false,
      debug: false,
      onReady: () => {
        if (v.jmuxer !== jm) return;
        v.isMseReady = true;
        requestKeyFrame(true);
        const pending = v.pendingMseKeyFrame;
        v.pendingMseKeyFrame = null;
        if (pending) feedJmuxer(pending);
      },
      onError: (error) => {
        if (v.jmuxer === jm) pipeline.recoverStalledDecoder(`jmuxer_error: ${error?.name}`);
      }
    });
    jm.cancelDelay = () => {
    };
    jm.reset = () => pipeline.recoverStalledDecoder("jmuxer_reset_request");
    v.jmuxer = jm;
    el.muted = true;
    el.playsInline = true;
    el.play().catch(() => {
    });
    el.onerror = () => pipeline.recoverStalledDecoder(`video_element_error_${el.error?.code}`);
    el.onwaiting = () => {
      const buffered = el.buffered;
      for (let i = 0; i < buffered.length; i += 1) {
        const ahead = buffered.start(i) - el.currentTime;
        if (ahead > 0 && ahead < 0.6) {
          el.currentTime = buffered.start(i);
          el.play().catch(() => {
          });
          break;
        }
      }
    };
    el.onresize = () => {
      if (el.videoWidth > 0 && el.videoHeight > 0) {
        sizeCanvas(el.videoWidth, el.videoHeight);
        setAspectRatio(el.videoWidth, el.videoHeight);
        scheduleLayout();
      }
    };
    observePresentation(el, presentation, generation, jm);
    setStatDecoder("MediaSource (H.264 MSE)");
  }
  function observePresentation(el, presentation, generation, jm) {
    if (typeof el.requestVideoFrameCallback !== "function") return;
    let lastPresented = null;
    const step = (_now, metadata) => {
      if (v.presentationGeneration !== presentation || state.connectionGeneration !== generation || v.jmuxer !== jm) return;
      const presented = metadata.presentedFrames;
      const added = lastPresented === null ? 1 : presented - lastPresented;
      lastPresented = presented;
      if (added > 0) pictureShown(added, metadata.width, metadata.height);
      el.requestVideoFrameCallback(step);
    };
    el.requestVideoFrameCallback(step);
  }
  function feedJmuxer(chunk) {
    try {
      v.jmuxer.feed({ video: chunk.video, duration: chunk.duration, isLastVideoFrameComplete: true });
      v.counters.submitted += 1;
    } catch (error) {
      pipeline.recoverStalledDecoder(`mse_feed_error: ${error?.message ?? error}`);
      return;
    }
    steerLiveEdge();
  }
  function feedMse(frame) {
    if (!v.jmuxer) initMseDecoder();
    const annexB = withAccessUnitDelimiter(avccToAnnexB(frame.data, frame.isKey, v.sps, v.pps));
    const duration = mseFrameDurationMs(frame.durationMicros, frame.ptsMicros, v.lastMsePts, state.sessionFps);
    v.lastMsePts = frame.ptsMicros;
    const chunk = { video: annexB, duration };
    if (!v.isMseReady) {
      if (frame.isKey) v.pendingMseKeyFrame = chunk;
      return;
    }
    feedJmuxer(chunk);
  }
  function steerLiveEdge() {
    const el = video();
    if (!el || el.buffered.length === 0) return;
    const start2 = el.buffered.start(0);
    if (el.currentTime < start2) el.currentTime = start2;
    if (el.paused) el.play().catch(() => {
    });
    const lag = el.buffered.end(el.buffered.length - 1) - el.currentTime;
    const rate = playbackRateForLag(lag);
    if (rate === "recover") pipeline.recoverStalledDecoder("severe_desync_lag");
    else if (el.playbackRate !== rate) el.playbackRate = rate;
  }
  function watchMseElement() {
    const el = video();
    if (!el) return;
    if (el.error) {
      pipeline.recoverStalledDecoder(`mse_video_error_${el.error.code}`);
      return;
    }
    if (el.paused && !document.hidden) el.play().catch(() => {
    });
    const now = performance.now();
    const ahead = el.buffered.length ? el.buffered.end(el.buffered.length - 1) - el.currentTime : 0;
    if (el.currentTime !== v.mseFrozen.position) {
      v.mseFrozen = { position: el.currentTime, since: now };
    } else if (now - v.mseFrozen.since > 4e3 && ahead > 1 && now - v.lastBinaryAt < 1e3) {
      v.mseFrozen.since = now;
      pipeline.recoverStalledDecoder("mse_playhead_frozen");
    }
  }

  // web-client/src/app/video.js
  var VERIFIER_INTERVAL_MS = 250;
  var RECOVERY_GAP_MS = 2500;
  var SWITCH_GAP_MS = 1500;
  function activeEngine() {
    return v.engine;
  }
  function engineSupport() {
    return { webcodecs: typeof window.VideoDecoder === "function", mse: mseSupported() };
  }
  function enginePreferenceFromPage() {
    const params = new URLSearchParams(window.location.search);
    return normaliseEnginePreference(params.get("engine") || params.get("decoder") || local.get("preferredDecoderEngine", "auto"));
  }
  function chooseEngines() {
    v.preference = enginePreferenceFromPage();
    const support = engineSupport();
    v.candidates = candidateList(v.preference, support);
    v.candidate = v.candidates[0] ?? null;
    v.engine = initialEngine(v.candidates, support);
    if (v.candidate && v.candidate.engine === "webcodecs") v.mode = v.candidate.mode;
    const legacyIos = isLegacyIosDevice(navigator.userAgent, navigator.platform, navigator.maxTouchPoints);
    state.sessionFps = v.engine === "mse" && legacyIos ? 30 : 60;
    if (v.engine === "mse" && legacyIos && $("targetFps")?.value === "60") $("targetFps").value = "30";
    const select = $("selectDecoderEngine");
    if (select) {
      select.value = v.preference;
      select.addEventListener("change", () => switchDecoderEngine(select.value, false));
    }
    if (v.engine === "none") {
      const warning = $("decoderWarning");
      if (warning) {
        warning.textContent = /Safari/.test(navigator.userAgent) && !/Chrome/.test(navigator.userAgent) ? t("noDecoderSafari") : t("noDecoder");
        warning.classList.remove("hidden");
      }
    }
  }
  var noteListener = () => {
  };
  function onPipelineNote(listener) {
    noteListener = listener;
  }
  function throttledLog(kind, text) {
    const stamp = `${kind}LoggedAt`;
    const count = `${kind}Logged`;
    v[count] = (v[count] ?? 0) + 1;
    const now = performance.now();
    if (v[count] <= 3 || now - (v[stamp] ?? 0) >= 2e3) {
      v[stamp] = now;
      console.warn(text);
      noteListener(text);
    }
  }
  function handleBinaryMessage(input2, isDecrypted = false) {
    const bytes = input2 instanceof Uint8Array ? input2 : new Uint8Array(input2);
    if (!isDecrypted) {
      v.counters.bytes += bytes.length;
      v.counters.tickBytes += bytes.length;
      v.counters.binary += 1;
      v.lastBinaryAt = performance.now();
    }
    const frame = parseBinaryFrame(bytes);
    switch (frame.kind) {
      case "malformed":
        v.counters.malformed += 1;
        throttledLog("malformed", `[Video] malformed frame tag=${frame.tag} length=${frame.length}`);
        return;
      case "unknown":
        v.counters.unknown += 1;
        v.counters.lastUnknownTag = frame.tag;
        v.counters.lastUnknownLength = frame.length;
        throttledLog("unknown", `[Video] unknown frame tag=0x${frame.tag.toString(16)} length=${frame.length}`);
        return;
      case "sealed":
        if (!isDecrypted) openSealedFrame(frame.ivCiphertextTag, (plain) => handleBinaryMessage(plain, true));
        return;
      default:
        break;
    }
    if (!isDecrypted) {
      throttledLog("unsealed", `[Video] dropped an unsealed ${frame.kind} frame`);
      return;
    }
    if (frame.kind === "config") handleConfig(frame);
    else if (frame.kind === "accessUnit") handleAccessUnit(frame);
    else if (frame.kind === "audio") {
      v.counters.audio += 1;
      handleAudioFrame(frame);
    }
  }
  function handleConfig(frame) {
    v.counters.config += 1;
    const codec = codecString(frame.sps);
    if (!codec) {
      v.lastError = `DECODER_ERROR: SPS of ${frame.sps.length} bytes in a configuration frame`;
      v.counters.dropped += 1;
      return;
    }
    const changed = codec !== v.codec;
    v.sps = frame.sps;
    v.pps = frame.pps;
    v.avcC = frame.avcC ?? buildAvcC(frame.sps, frame.pps);
    v.codec = codec;
    if (frame.width > 0 && frame.height > 0) {
      setAspectRatio(frame.width, frame.height);
      if (!v.drawnAnything && sizeCanvas(frame.width, frame.height)) scheduleLayout();
    }
    if (v.engine === "mse") {
      if (!v.jmuxer) initMseDecoder();
      return;
    }
    if (v.engine !== "webcodecs") return;
    const decoderState = v.decoder?.state;
    if (!v.isDecoderConfigured || changed || decoderState === "unconfigured" || decoderState === "closed") configureDecoder();
  }
  function handleAccessUnit(frame) {
    v.counters.frames += 1;
    if (v.verifier) v.verifier.packets += 1;
    v.lastAccessUnitAt = performance.now();
    if (v.verifier && !v.verifier.verified) verifierTick();
    if (!v.hasReceivedFirstKeyFrame) {
      if (!frame.isKey) return;
      if (v.engine === "webcodecs" && v.decoder?.state !== "configured") {
        if (v.configuring) v.pendingKeyFrame = frame;
        return;
      }
      v.hasReceivedFirstKeyFrame = true;
    }
    if (v.engine === "mse") feedMse(frame);
    else if (v.engine === "webcodecs") decodeWebCodecs(frame);
  }
  function pipelineSnapshot() {
    const el = canvas();
    const media = video();
    let mse = null;
    if (v.engine === "mse" && media) {
      const ranges = [];
      for (let i = 0; i < media.buffered.length; i += 1) ranges.push([media.buffered.start(i), media.buffered.end(i)]);
      mse = {
        current: media.currentTime,
        bufferedEnd: ranges.length > 0 ? ranges.at(-1)[1] : media.currentTime,
        rate: media.playbackRate,
        paused: media.paused,
        ranges
      };
    }
    return {
      engine: v.engine,
      mode: v.mode,
      decoderState: v.decoder?.state ?? null,
      lastError: v.lastError,
      renderError: v.lastRenderError ?? "",
      lastChunk: v.lastChunk ?? "",
      canvasWidth: el?.width ?? 0,
      canvasHeight: el?.height ?? 0,
      counters: v.counters,
      mse
    };
  }
  function refreshEngineDisplay() {
    const select = $("selectDecoderEngine");
    if (select) select.value = v.preference;
    for (const button of document.querySelectorAll("#smDecoderGroup [data-engine]")) {
      button.classList.toggle("active", button.dataset.engine === v.preference);
    }
    if (v.engine === "mse") setStatDecoder(CANDIDATES.mse.label);
    else if (v.codec) setStatDecoder(`${v.codec} (${currentWebCodecsMode().toUpperCase()})`);
    else setStatDecoder("WebCodecs (H.264)");
  }
  function applyCandidate(candidate) {
    v.candidate = candidate;
    v.engine = candidate.engine;
    if (candidate.engine === "webcodecs") v.mode = candidate.mode;
    startVerifierClock();
    v.hasReceivedFirstKeyFrame = false;
    if (candidate.engine === "webcodecs") {
      destroyJmuxer();
      emptyVideoElement();
      video()?.classList.add("hidden");
      canvas()?.classList.remove("hidden");
      closeDecoder();
      createDecoder();
      if (v.codec) configureDecoder();
    } else if (candidate.engine === "mse") {
      closeDecoder();
      canvas()?.classList.add("hidden");
      initMseDecoder();
    }
    refreshEngineDisplay();
    scheduleLayout();
  }
  function cycleToNextDisplayOption(reason) {
    const now = performance.now();
    if (now - v.lastSwitchAt < SWITCH_GAP_MS || v.candidates.length < 2) return;
    v.lastSwitchAt = now;
    const index = v.candidates.indexOf(v.candidate);
    const next = v.candidates[(index + 1) % v.candidates.length];
    console.warn(`[Video] moving on from ${v.candidate?.id}: ${reason}`);
    showToast(t("tryingVideoMode", { label: next.label }));
    applyCandidate(next);
    requestKeyFrame(true);
  }
  function switchDecoderEngine(engine, isAutomatic) {
    v.preference = normaliseEnginePreference(engine);
    if (!isAutomatic) local.set("preferredDecoderEngine", v.preference);
    v.candidates = candidateList(v.preference, engineSupport());
    if (v.candidates.length === 0) return;
    applyCandidate(v.candidates[0]);
    requestKeyFrame(true);
  }
  function recoverStalledDecoder(reason) {
    if (!state.isStreaming || !state.isAuthenticated || v.recovering) return;
    const now = performance.now();
    if (now - v.lastRecoveryAt < RECOVERY_GAP_MS) return;
    v.lastRecoveryAt = now;
    v.recovering = true;
    console.warn(`[Video] recovering the decoder: ${reason}`);
    let busyMs = 1e3;
    if (v.engine === "mse") {
      initMseDecoder();
      busyMs = 1500;
    } else {
      try {
        if (v.decoder && v.decoder.state === "configured") {
          v.decoder.reset();
          discardWaitingPicture();
          v.isDecoderConfigured = false;
          configureDecoder();
        } else throw new Error("no configured decoder");
      } catch {
        closeDecoder();
        createDecoder();
        configureDecoder();
      }
    }
    v.hasReceivedFirstKeyFrame = false;
    requestKeyFrame(true);
    setTimeout(() => {
      v.recovering = false;
    }, busyMs);
  }
  function startVerifierClock() {
    const now = performance.now();
    v.verifier = { ...v.verifier ?? {}, startedAt: now, packets: 0, rendered: 0, verified: false, lastRequestAt: -Infinity };
  }
  function verifierTick() {
    const verifier = v.verifier;
    if (!verifier || verifier.verified || !state.isStreaming || !state.isAuthenticated) return;
    if (verifier.rendered > 0) {
      verifier.verified = true;
      stopVisualVerifier();
      return;
    }
    const now = performance.now();
    const elapsed = now - verifier.startedAt;
    if (!v.hasReceivedFirstKeyFrame) {
      if (v.candidates.length > 1 && verifier.packets >= 6 && elapsed > 2500) {
        cycleToNextDisplayOption(`No valid keyframe decoded within ${Math.round(elapsed)}ms (${verifier.packets} packets received)`);
      } else if (elapsed > 1e3 && now - verifier.lastRequestAt >= 1e3) {
        verifier.lastRequestAt = now;
        requestKeyFrame(true);
      }
      return;
    }
    if (v.candidates.length > 1 && verifier.packets >= 4 && elapsed > 3e3) {
      cycleToNextDisplayOption(`No visible frames decoded within ${Math.round(elapsed)}ms (${verifier.packets} packets received)`);
    } else if (elapsed > 3500 && verifier.packets === 0 && now - verifier.lastRequestAt >= 1500) {
      verifier.lastRequestAt = now;
      requestKeyFrame(true);
    }
  }
  function startVisualVerifier() {
    stopVisualVerifier();
    startVerifierClock();
    v.verifier.timer = setInterval(verifierTick, VERIFIER_INTERVAL_MS);
  }
  function stopVisualVerifier() {
    if (v.verifier?.timer) clearInterval(v.verifier.timer);
    if (v.verifier) v.verifier.timer = null;
  }
  function startVideoPipeline(msg) {
    v.counters = freshCounters();
    v.hasReceivedFirstKeyFrame = false;
    v.drawnAnything = false;
    v.hostPixelWidth = msg.hostPixelWidth || 0;
    v.hostPixelHeight = msg.hostPixelHeight || 0;
    const w = msg.pixelWidth;
    const h = msg.pixelHeight;
    if (w > 0 && h > 0) {
      setAspectRatio(w, h);
      sizeCanvas(w, h);
      scheduleLayout();
      setTimeout(scheduleLayout, 100);
    }
    v.candidates = candidateList(v.preference, engineSupport());
    if (v.candidates.length === 0) {
      initVideoDecoder();
      return;
    }
    applyCandidate(v.candidates[0]);
    startVisualVerifier();
    requestKeyFrame(true);
  }
  function initVideoDecoder() {
    closeDecoder();
    v.hasReceivedFirstKeyFrame = false;
    const support = engineSupport();
    if (v.engine === "mse" || !support.webcodecs) {
      if (support.mse) {
        v.engine = "mse";
        initMseDecoder();
        return;
      }
      v.engine = "none";
      if (window.location.protocol === "http:" && !window.isSecureContext) {
        const url = `https://${window.location.hostname}:${window.location.port || ru_default.defaultHttpsPort}${window.location.pathname}`;
        v.lastError = t("videoDecoderNeedsHttps", { url });
        showHttpsNotice(url);
      } else {
        v.lastError = t("noVideoSupport");
        $("iosWebCodecsModal")?.classList.remove("hidden");
      }
      showGlobalError(v.lastError);
      return;
    }
    canvas()?.classList.remove("hidden");
    video()?.classList.add("hidden");
    createDecoder();
    if (v.codec) configureDecoder();
  }
  function showHttpsNotice(url) {
    const notice = $("httpsNotice");
    const link = $("httpsNoticeLink");
    if (link) link.href = url;
    notice?.classList.remove("hidden");
  }
  function resetVideoPipeline() {
    v.isDecoderConfigured = false;
    v.hasReceivedFirstKeyFrame = false;
    v.codec = "";
    v.mode = "annexb";
    v.sps = null;
    v.pps = null;
    v.avcC = null;
    v.avccRuntimeFailed = false;
    stopVisualVerifier();
    v.verifier = null;
    v.presentationGeneration += 1;
    v.counters = freshCounters();
    closeDecoder();
    destroyJmuxer();
    v.recovering = false;
    emptyVideoElement();
    v.drawnAnything = false;
  }
  function startVideoWatchdogs() {
    setInterval(() => {
      if (!state.isStreaming || !state.isAuthenticated || state.ws?.readyState !== WebSocket.OPEN) return;
      if (!v.hasReceivedFirstKeyFrame) requestKeyFrame(true);
      else if (performance.now() - v.lastBinaryAt > 5e3) requestKeyFrame();
    }, 2e3);
    setInterval(() => {
      if (!state.isStreaming) return;
      if (v.engine === "webcodecs" && (!v.decoder || v.decoder.state === "closed") && !v.configuring) {
        recoverStalledDecoder("decoder closed or missing");
      } else if (v.engine === "mse") watchMseElement();
    }, 1e3);
    document.addEventListener("visibilitychange", () => {
      if (document.hidden || !state.isStreaming) return;
      if (v.engine === "mse") {
        video()?.play().catch(() => {
        });
        recoverStalledDecoder("visibility_resumed");
      } else requestKeyFrame(true);
    });
    window.addEventListener("pageshow", () => {
      if (!state.isStreaming || v.engine !== "mse") return;
      video()?.play().catch(() => {
      });
      recoverStalledDecoder("pageshow_resumed");
    });
    window.addEventListener("pointerdown", () => {
      const el = video();
      if (v.engine === "mse" && el?.paused) el.play().catch(() => {
      });
    }, { passive: true });
  }
  Object.assign(pipeline, { recoverStalledDecoder, cycleToNextDisplayOption, verifierTick });

  // web-client/src/lib/reboot.js
  var REBOOT_LIMIT_SECONDS = 90;
  var STEP_2_FROM_SECONDS = 25;
  var STEP_3_FROM_SECONDS = 55;
  function rebootProgress(elapsed, limit, attempts) {
    if (elapsed >= limit) return { timedOut: true };
    let stage = "rebootStep3";
    if (elapsed < STEP_2_FROM_SECONDS) stage = "rebootStep1";
    else if (elapsed < STEP_3_FROM_SECONDS) stage = "rebootStep2";
    return {
      timedOut: false,
      remaining: limit - elapsed,
      percent: Math.min(100, Math.max(0, Math.round(elapsed / limit * 100))),
      stage,
      values: { e: elapsed, t: limit },
      withAttempt: attempts > 0
    };
  }
  function storedRebootState(text) {
    try {
      const record = JSON.parse(text);
      if (!record || record.isRebooting !== true || !Number.isFinite(record.startTime)) return null;
      const timeoutSeconds = Number.isFinite(record.timeoutSeconds) && record.timeoutSeconds > 0 ? record.timeoutSeconds : REBOOT_LIMIT_SECONDS;
      return { ...record, timeoutSeconds };
    } catch {
      return null;
    }
  }

  // web-client/src/lib/quality.js
  var RESIZE_MIN_CHANGE_PX = 32;
  var RESIZE_MIN_INTERVAL_MS = 3e3;
  function saverDefaultForUserAgent(userAgent) {
    return /Mac OS X 10_\d|Mac OS X 11_/i.test(String(userAgent ?? ""));
  }
  function saverAfterChoice(fps, scale) {
    if (scale >= 2 || fps === 60) return false;
    if (scale === 1 && fps === 30) return true;
    return null;
  }
  function menuBitrate(saverOn, fps, scale) {
    if (saverOn && fps === 30 && scale === 1) return 3e3;
    return scale >= 2 ? 2e4 : 12e3;
  }
  function resizeDecision(last, request, nowMs) {
    if (last) {
      const small = Math.abs(request.width - last.width) < RESIZE_MIN_CHANGE_PX && Math.abs(request.height - last.height) < RESIZE_MIN_CHANGE_PX;
      if (small && request.scale === last.scale) return { action: "same" };
      if (nowMs - last.sentAt < RESIZE_MIN_INTERVAL_MS) return { action: "wait", retryAt: last.sentAt + RESIZE_MIN_INTERVAL_MS };
    }
    return { action: "send" };
  }

  // web-client/src/lib/stats.js
  function framesPerSecond(frames, elapsedMs) {
    return elapsedMs > 0 ? Math.round(frames * 1e3 / elapsedMs) : 0;
  }
  function megabitsPerSecond(bytes, elapsedMs) {
    return elapsedMs > 0 ? (bytes * 8 / (elapsedMs / 1e3) / 1e6).toFixed(1) : "0.0";
  }
  function hostDescription(host) {
    return `${host.pixelWidth}×${host.pixelHeight} (${host.logicalWidth}×${host.logicalHeight} pt @${host.scale}x)`;
  }
  var orNone = (value) => value ? value : "none";
  function hudText(s) {
    const c = s.counters;
    const mse = s.engine === "mse";
    let packets = `Packets: total=${c.binary}, cfg=${c.config}, frames=${c.frames}, audio=${c.audio} (muted=${s.muted})`;
    if (c.unknown > 0) packets += ` | unk=${c.unknown}(0x${(c.lastUnknownTag ?? 0).toString(16)} len=${c.lastUnknownLength})`;
    if (c.malformed > 0) packets += ` | malf=${c.malformed}`;
    const lines = [
      `BUILD: ${s.build} | Secure: ${s.secure} | Engine: ${s.engine} | Mode: ${s.mode} | State: ${s.decoderState ?? null} | inFlight: ${c.submitted - c.decoded}`,
      `Client: ${s.innerWidth}x${s.innerHeight} (dpr=${s.dpr || 1}) touch=${s.touch} ${String(s.userAgent).slice(0, 35)}`,
      `Stream Res: ${s.streamWidth || s.canvasWidth}x${s.streamHeight || s.canvasHeight} (${s.streamScale}x) | Canvas: ${s.canvasWidth}x${s.canvasHeight}`,
      packets,
      `Submitted: ${c.submitted}, Decoded: ${mse ? "unknown" : c.decoded}, Rendered: ${c.rendered}`,
      `Dropped: ${c.dropped}, PtrSent: ${s.input.pointerSent} [${s.input.lastInputEvent}] mode=${s.input.touchMode} pos=(${Math.round(s.input.x * 100)}%, ${Math.round(s.input.y * 100)}%)`,
      `Err: ${orNone(s.lastError)}`,
      `RndErr: ${orNone(s.renderError)}`,
      `Chunk: ${orNone(s.lastChunk)}`
    ];
    if (mse && s.mse) {
      const ranges = s.mse.ranges.length > 0 ? s.mse.ranges.map(([a, b]) => `[${a.toFixed(1)}-${b.toFixed(1)}]`).join("") : "none";
      lines.push(`MSE: cur=${s.mse.current.toFixed(2)}s lag=${(s.mse.bufferedEnd - s.mse.current).toFixed(2)}s rate=${s.mse.rate} paused=${s.mse.paused} buf=${ranges}`);
    }
    if (s.note) lines.push(`Note: ${s.note}`);
    return lines.join("\n");
  }

  // web-client/src/app/resolution.js
  var resolution = {
    stream: { width: 0, height: 0, scale: 2 },
    host: { pixelWidth: 2940, pixelHeight: 1912, logicalWidth: 1470, logicalHeight: 956, scale: 2 }
  };
  function setText(id, text) {
    const el = $(id);
    if (el) el.textContent = String(text);
  }
  function setTitle(id, title) {
    const el = $(id);
    if (el) el.title = title;
  }
  var given = (value) => value !== void 0 && value !== null && value !== "";
  function streamSize() {
    return resolution.stream;
  }
  function updateResolutionDisplays(width, height, scale, hostPixelWidth, hostPixelHeight, hostLogicalWidth, hostLogicalHeight, hostScale) {
    if (!width || !height) return;
    resolution.stream = { width, height, scale: given(scale) ? scale : resolution.stream.scale };
    const host = resolution.host;
    if (given(hostPixelWidth)) host.pixelWidth = hostPixelWidth;
    if (given(hostPixelHeight)) host.pixelHeight = hostPixelHeight;
    if (given(hostLogicalWidth)) host.logicalWidth = hostLogicalWidth;
    if (given(hostLogicalHeight)) host.logicalHeight = hostLogicalHeight;
    if (given(hostScale)) host.scale = hostScale;
    const fps = $("targetFps")?.value || "60";
    const size = `${width}×${height}`;
    const described = hostDescription(host);
    const details = $("sessionDetails");
    if (details) {
      details.textContent = `${size} @ ${fps}fps
${t("macHostScreen", { host: described })}`;
      details.title = t("videoStreamTitle", { size, fps });
    }
    setText("statResolution", `${size} [${t("macScreen")}: ${described}]`);
    setTitle("statResolution", t("resolutionTitle", {
      size,
      physical: `${host.pixelWidth}×${host.pixelHeight}`,
      points: `${host.logicalWidth}×${host.logicalHeight}`,
      scale: host.scale
    }));
    renderMenuStreamSize();
    const id = state.activeTargetDevId;
    setTitle("serverMenuBtn", t(id ? "serverMenuTitleWithId" : "serverMenuTitle", { id, size, display: `${host.pixelWidth}×${host.pixelHeight}` }));
    setTitle("brandBadge", t("brandBadgeTitle", { size }));
  }
  function renderMenuStreamSize() {
    const { width, height, scale } = resolution.stream;
    if (!width || !height) return;
    setText("smResVal", `${width}×${height}`);
    setTitle("smResVal", t("screenResolutionTitle", { w: width, h: height, scale }));
  }

  // web-client/src/app/quality.js
  var SAVER_KEY = "orvantBatterySaver";
  var SCALE_KEY = "orvantTargetScale";
  var LOW_BATTERY_LEVEL = 0.4;
  var RESIZE_SETTLE_MS = 1e3;
  var quality = { lastResize: null, settleTimer: null, retryTimer: null, battery: null };
  function isBatterySaverEnabled() {
    return local.get(SAVER_KEY, "") === "true";
  }
  function selectedQuality() {
    const fps = Number($("targetFps")?.value) || 60;
    const scaleValue = Number($("targetScale")?.value);
    const scale = scaleValue || ((window.devicePixelRatio || 1) >= 1.5 ? 2 : 1);
    return { fps, scale };
  }
  function setSelect(id, value) {
    const select = $(id);
    if (select) select.value = String(value);
  }
  function markSegment(groupId, attribute, value) {
    for (const button of $(groupId)?.querySelectorAll(`[${attribute}]`) ?? []) {
      button.classList.toggle("active", button.getAttribute(attribute) === String(value));
    }
  }
  function renderBatteryTitle() {
    const button = $("btnBatterySaver");
    if (!button) return;
    const on = isBatterySaverEnabled();
    button.classList.toggle("active", on);
    if (!quality.battery) return;
    button.title = t(on ? "batterySaverOnTitle" : "batterySaverOffTitle", {
      pct: Math.round(quality.battery.level * 100),
      charging: quality.battery.charging ? t("batteryCharging") : ""
    });
  }
  function renderSaverControls(enabled) {
    document.body.classList.toggle("battery-saver-active", enabled);
    const menuBox = $("smChkBatterySaver");
    if (menuBox) menuBox.checked = enabled;
    const loginBox = $("chkBatterySaverLogin");
    if (loginBox) loginBox.checked = enabled;
    const badge = $("smBatteryBadge");
    if (badge) {
      badge.textContent = enabled ? t("batteryBadgeOn") : t("batteryBadgeOff");
      badge.classList.toggle("battery-badge", enabled);
      badge.classList.toggle("inactive", !enabled);
    }
    renderBatteryTitle();
  }
  function renderQualityMenu() {
    const { fps, scale } = selectedQuality();
    markSegment("smFpsGroup", "data-fps", fps);
    markSegment("smScaleGroup", "data-scale", scale);
    renderSaverControls(isBatterySaverEnabled());
  }
  function sendResize(width, height, scale, fps, bitrate) {
    const msg = { type: "resize", width, height, scale, scaleNumerator: scale, fps };
    if (bitrate !== void 0) msg.bitrate = bitrate;
    sendJson(msg);
    quality.lastResize = { width, height, scale, sentAt: Date.now() };
  }
  function streamSize2(scale) {
    return { width: Math.round(window.innerWidth * scale), height: Math.round(window.innerHeight * scale) };
  }
  var streaming = () => state.isStreaming && state.isAuthenticated;
  function applyBatterySaverState(enabled, notify, updateServer) {
    const fps = enabled ? 30 : 60;
    const scale = enabled ? 1 : 2;
    setSelect("targetFps", fps);
    setSelect("targetScale", scale);
    setCanvasSmoothing(!enabled);
    markSegment("smFpsGroup", "data-fps", fps);
    markSegment("smScaleGroup", "data-scale", scale);
    renderSaverControls(enabled);
    if (updateServer && streaming()) {
      const { width, height } = streamSize2(scale);
      sendResize(width, height, scale, fps, enabled ? 2e3 : 2e4);
      updateResolutionDisplays(width, height, scale);
    }
    if (notify) showToast(t(enabled ? "batterySaverEnabledToast" : "maxQualityToast"));
  }
  function setBatterySaver(enabled, notify, updateServer) {
    local.set(SAVER_KEY, enabled ? "true" : "false");
    applyBatterySaverState(enabled, notify, updateServer);
  }
  function coupleSaverToChoice() {
    const { fps, scale } = selectedQuality();
    const saver = saverAfterChoice(fps, scale);
    if (saver === null) return;
    local.set(SAVER_KEY, saver ? "true" : "false");
    renderSaverControls(saver);
    setCanvasSmoothing(!saver);
  }
  function chooseFromMenu(kind, value) {
    setSelect(kind === "fps" ? "targetFps" : "targetScale", value);
    if (kind === "scale") local.set(SCALE_KEY, String(value));
    const fps = Number($("targetFps")?.value) || 60;
    const scale = Number($("targetScale")?.value) || 1;
    markSegment("smFpsGroup", "data-fps", fps);
    markSegment("smScaleGroup", "data-scale", scale);
    if (streaming()) {
      const { width, height } = streamSize2(scale);
      sendResize(width, height, scale, fps, menuBitrate(isBatterySaverEnabled() || saverAfterChoice(fps, scale) === true, fps, scale));
      updateResolutionDisplays(width, height, scale);
    }
    coupleSaverToChoice();
    showToast(kind === "fps" ? t("fpsToast", { n: value }) : t("scaleToast", { n: value }));
  }
  function reportWindowSize() {
    clearTimeout(quality.retryTimer);
    quality.retryTimer = null;
    if (!streaming()) return;
    const scale = Number($("targetScale")?.value) || 2;
    const fps = Number($("targetFps")?.value) || 60;
    const request = { ...streamSize2(scale), scale };
    const decision = resizeDecision(quality.lastResize, request, Date.now());
    if (decision.action === "wait") quality.retryTimer = setTimeout(reportWindowSize, decision.retryAt - Date.now());
    else if (decision.action === "send") sendResize(request.width, request.height, scale, fps);
  }
  function onWindowResize() {
    clearTimeout(quality.settleTimer);
    quality.settleTimer = setTimeout(reportWindowSize, RESIZE_SETTLE_MS);
  }
  function watchBattery() {
    if (typeof navigator.getBattery !== "function") return;
    navigator.getBattery().then((battery) => {
      const update = () => {
        quality.battery = { level: battery.level, charging: battery.charging };
        renderBatteryTitle();
        if (!battery.charging && battery.level <= LOW_BATTERY_LEVEL && local.get(SAVER_KEY, null) === null) {
          setBatterySaver(true, true, true);
        }
      };
      battery.addEventListener("levelchange", update);
      battery.addEventListener("chargingchange", update);
      update();
    }).catch(() => {
    });
  }
  function bindQuality() {
    const scaleSelect = $("targetScale");
    if (scaleSelect) scaleSelect.value = local.get(SCALE_KEY, "2") === "1" ? "1" : "2";
    let saver = local.get(SAVER_KEY, null);
    if (saver === null && saverDefaultForUserAgent(navigator.userAgent)) {
      saver = "true";
      local.set(SAVER_KEY, saver);
    }
    if (saver === "true") applyBatterySaverState(true, false, false);
    else renderSaverControls(false);
    scaleSelect?.addEventListener("change", () => {
      local.set(SCALE_KEY, scaleSelect.value);
      coupleSaverToChoice();
    });
    $("targetFps")?.addEventListener("change", coupleSaverToChoice);
    $("btnBatterySaver")?.addEventListener("click", () => setBatterySaver(!isBatterySaverEnabled(), true, true));
    $("smChkBatterySaver")?.addEventListener("change", (event) => setBatterySaver(event.target.checked, true, true));
    $("chkBatterySaverLogin")?.addEventListener("change", (event) => setBatterySaver(event.target.checked, true, false));
    for (const button of $("smFpsGroup")?.querySelectorAll("[data-fps]") ?? []) {
      button.addEventListener("click", () => chooseFromMenu("fps", Number(button.dataset.fps)));
    }
    for (const button of $("smScaleGroup")?.querySelectorAll("[data-scale]") ?? []) {
      button.addEventListener("click", () => chooseFromMenu("scale", Number(button.dataset.scale)));
    }
    window.addEventListener("resize", onWindowResize);
    watchBattery();
  }

  // web-client/src/lib/discovery.js
  var ALTERNATE_SUBNETS = Object.freeze(["192.168.1", "192.168.0", "192.168.100", "172.20.10", "192.168.31", "10.0.0"]);
  var FALLBACK_SUBNET = "192.168.1";
  var PRUNE_AFTER_FAILURES = 3;
  var dottedQuad = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
  function isDottedQuad(text) {
    const match = dottedQuad.exec(text);
    return match !== null && match.slice(1).every((octet) => Number(octet) <= 255);
  }
  function isSubnetPrefix(text) {
    return typeof text === "string" && isDottedQuad(`${text}.0`);
  }
  function hostOfAddress(address) {
    const text = String(address ?? "").trim().replace(/^(?:https?|wss?):\/\//i, "").replace(/[/?#].*$/, "");
    if (text.startsWith("[")) return text.slice(0, text.indexOf("]") + 1);
    return text.replace(/:\d*$/, "");
  }
  function subnetOf(ip) {
    const text = String(ip ?? "").trim();
    return isDottedQuad(text) ? text.split(".").slice(0, 3).join(".") : "";
  }
  var isLoopbackPrefix = (prefix) => prefix.startsWith("127.");
  function discoverySettings(stored, editionPorts) {
    let parsed = null;
    try {
      parsed = typeof stored === "string" ? JSON.parse(stored) : null;
    } catch {
      parsed = null;
    }
    const settings2 = { fallbackSubnet: FALLBACK_SUBNET, alternateSubnets: [...ALTERNATE_SUBNETS], ports: [...editionPorts] };
    if (!parsed || typeof parsed !== "object") return settings2;
    if (isSubnetPrefix(parsed.fallbackSubnet)) settings2.fallbackSubnet = parsed.fallbackSubnet;
    if (Array.isArray(parsed.alternateSubnets) && parsed.alternateSubnets.every(isSubnetPrefix)) {
      settings2.alternateSubnets = [...parsed.alternateSubnets];
    }
    const validPort = (port) => Number.isInteger(port) && port > 0 && port <= 65535;
    if (Array.isArray(parsed.ports) && parsed.ports.length > 0 && parsed.ports.every(validPort)) settings2.ports = [...parsed.ports];
    return settings2;
  }
  function getSubnetPrefix({ configLocalIPs: configLocalIPs2 = [], address = "", knownSubnets = [], lastConnectedSubnet = "", fallback = FALLBACK_SUBNET }) {
    const fromConfig = configLocalIPs2.find((ip) => typeof ip === "string" && subnetOf(ip) && !ip.startsWith("127."));
    if (fromConfig) return subnetOf(fromConfig);
    const host = hostOfAddress(address);
    if (host !== "localhost" && subnetOf(host) && !host.startsWith("127.")) return subnetOf(host);
    const known2 = knownSubnets[0];
    if (isSubnetPrefix(known2) && !isLoopbackPrefix(known2)) return known2;
    if (isSubnetPrefix(lastConnectedSubnet) && !isLoopbackPrefix(lastConnectedSubnet)) return lastConnectedSubnet;
    return fallback;
  }
  function subnetOrder(main, alternates) {
    return [main, ...alternates.filter((prefix) => prefix !== main)].filter((prefix, i, all) => all.indexOf(prefix) === i);
  }
  function scanAddressOrder(prefix) {
    const range2 = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `${prefix}.${from + i}`);
    return [...range2(100, 200), ...range2(1, 99), ...range2(201, 254)];
  }
  function isServerAnswer(json) {
    return json !== null && typeof json === "object" && !Array.isArray(json) && json.service === "OrvantServer";
  }
  function mergeKnownSubnets(localIPs, knownSubnets) {
    const fresh = (Array.isArray(localIPs) ? localIPs : []).map(subnetOf).filter((prefix) => prefix && !isLoopbackPrefix(prefix));
    return [.../* @__PURE__ */ new Set([...fresh, ...knownSubnets.filter(isSubnetPrefix)])];
  }
  var listOf = (value) => Array.isArray(value) ? value.filter((item) => typeof item === "string") : [];
  function isSelfServer(server, config) {
    if (server.isSelf === true) return true;
    if (!config) return false;
    if (server.serverUUID && server.serverUUID === config.serverUUID) return true;
    if (server.ip && listOf(config.localIPs).includes(server.ip)) return true;
    return !!server.deviceID && server.deviceID === config.deviceID;
  }
  function sameServer(a, b) {
    if (a.serverUUID && a.serverUUID === b.serverUUID) return true;
    if (a.deviceID && a.deviceID === b.deviceID) return true;
    return a.ip === b.ip && Number(a.port) === Number(b.port);
  }
  function upsertServer(list, server, { config = null, now = Date.now() } = {}) {
    const existing = list.find((entry2) => sameServer(entry2, server));
    if (existing) {
      const merged = { ...server, ip: existing.ip, port: existing.port };
      Object.assign(existing, merged, { isSelf: existing.isSelf || isSelfServer(merged, config), lastSeen: now, failedProbes: 0 });
      return existing;
    }
    const entry = { ...server, isSelf: isSelfServer(server, config), failedProbes: 0, lastSeen: now };
    list.push(entry);
    return entry;
  }
  function applyPruneResults(list, results) {
    let changed = false;
    for (const [entry, answer] of results) {
      if (answer) {
        if (entry.latency !== answer.latency) changed = true;
        entry.failedProbes = 0;
        entry.latency = answer.latency;
        continue;
      }
      entry.failedProbes = (entry.failedProbes ?? 0) + 1;
      if (entry.failedProbes >= PRUNE_AFTER_FAILURES) {
        list.splice(list.indexOf(entry), 1);
        changed = true;
      }
    }
    return changed;
  }
  function isKeptWithoutProbe(entry) {
    return entry.isSelf === true || entry.fromLanApi === true;
  }
  var nineDigitId = (text) => /^\d{3}\s*\d{3}\s*\d{3}$/.test(String(text ?? "").trim());
  function vncLine({ host, serverLocalIPs = [], configLocalIPs: configLocalIPs2 = [], vnc = {}, publicWeb: publicWeb2 }) {
    const name = String(host ?? "").trim();
    const isLoopback = name === "localhost" || name.startsWith("127.") || name === "[::1]";
    const unusable = !name || isLoopback || isPublicHostName(name, publicWeb2) || nineDigitId(name);
    let shown = name;
    if (unusable) {
      shown = listOf(serverLocalIPs)[0] ?? listOf(configLocalIPs2).find((ip) => !ip.startsWith("127.")) ?? "192.168.1.xxx";
    }
    const port = Number.isInteger(vnc.port) && vnc.port > 0 && vnc.port <= 65535 ? vnc.port : 5900;
    return { host: shown, port, text: `vnc://${shown}:${port}`, selfWarning: isLoopback, available: vnc.available !== false };
  }
  var DEFAULT_RDP_PORT = 49389;
  var DEFAULT_RDP_HOST = "192.168.100.10";
  function rdpDeviceId(candidates) {
    const found = candidates.find((candidate) => nineDigitId(candidate));
    return found === void 0 ? "" : String(found).replace(/\s+/g, "");
  }
  function rdpPort(id, { pagePort, proxies }) {
    const valid = (port2) => Number.isInteger(Number(port2)) && Number(port2) > 0 && Number(port2) <= 65535;
    let port = valid(pagePort) ? Number(pagePort) : DEFAULT_RDP_PORT;
    for (const proxy of Array.isArray(proxies) ? proxies : []) {
      if (!proxy || typeof proxy !== "object") continue;
      const ids = [proxy.device_id, proxy.device_id_raw].map((value) => String(value ?? "").replace(/\s+/g, ""));
      if (ids.includes(id) && valid(proxy.rdp_port)) port = Number(proxy.rdp_port);
    }
    return port;
  }
  function rdpHost(candidates, publicWeb2) {
    const isWildcard = (name) => publicWeb2.wildcardSuffixes.some((suffix) => name.endsWith(suffix));
    const tests = {
      public: (name) => isPublicHostName(name, { hosts: publicWeb2.hosts, wildcardSuffixes: [] }),
      wildcard: isWildcard,
      loopback: (name) => name === "localhost" || name.startsWith("127.") || name === "[::1]",
      deviceId: nineDigitId
    };
    for (const { host, skipIf = [] } of candidates) {
      const name = hostOfAddress(host).toLowerCase();
      if (name && !skipIf.some((kind) => tests[kind](name))) return name;
    }
    return DEFAULT_RDP_HOST;
  }
  var groupedId = (id) => id.replace(/(\d{3})(\d{3})(\d{3})/, "$1 $2 $3");
  function rdpFileText({ host, port, id }) {
    const lines = [
      `full address:s:${host}:${port}`,
      `loadbalanceinfo:s:mstsh=${id}`,
      `username:s:${id}`,
      "prompt for credentials:i:0",
      "administrative session:i:1",
      "screen mode id:i:2",
      "use multimon:i:0",
      "desktopwidth:i:1920",
      "desktopheight:i:1080",
      "session bpp:i:24",
      "audiomode:i:0",
      "redirectclipboard:i:1",
      "keyboardhook:i:2",
      "authentication level:i:2",
      "enablecredsspsupport:i:0",
      `title:s:PC (${groupedId(id)}) [Zero-Trust RDP]`
    ];
    return `${lines.join("\r\n")}\r
`;
  }
  function isGlobalSite({ hostname, pathname }, globalPublicWeb2) {
    const name = String(hostname ?? "").toLowerCase();
    return name.includes("global") || String(pathname ?? "").includes("/en/") || isPublicHostName(name, globalPublicWeb2);
  }

  // web-client/src/lib/clipboard.js
  var PASTE_REPEAT_MS = 850;
  var IMAGE_REPEAT_MS = 1500;
  var IMAGE_IN_FLIGHT_MS = 850;
  var MAX_IMAGE_DIMENSION = 1920;
  var MAX_IMAGE_BYTES = 600 * 1024;
  function textPasteAction(text, last, known2, nowMs) {
    if (last && last.text === text && nowMs - last.at < PASTE_REPEAT_MS) return "ignore";
    if (known2.hasImage) return "keystrokeImage";
    if (known2.text !== null && known2.text === text) return "keystrokeText";
    return "send";
  }
  function imagePasteAllowed(fingerprint, last, nowMs, inFlightSince) {
    if (inFlightSince !== null && nowMs - inFlightSince < IMAGE_IN_FLIGHT_MS) return false;
    return !(last && last.fingerprint === fingerprint && nowMs - last.at < IMAGE_REPEAT_MS);
  }
  function preview(text, length = 25) {
    return text.length > length ? `${text.slice(0, length)}…` : text;
  }
  function scaledImageSize(width, height, maxDimension = MAX_IMAGE_DIMENSION) {
    const factor = Math.min(maxDimension / width, maxDimension / height, 1);
    return { width: Math.round(width * factor), height: Math.round(height * factor) };
  }

  // web-client/src/app/clipboard.js
  var KEY_V = 25;
  var CMD_V_RELEASE_MS = 40;
  var JPEG_QUALITY = 0.88;
  var FOCUS_DELAY_MS = 60;
  var GUARDED_FIELDS = ["serverAddress", "password", "authRestartPassword", "deviceIdInput"];
  var known = { text: null, hasImage: false, image: "" };
  var guards = { pasteHandled: false, lastText: null, lastImage: null, imageInFlightSince: null };
  var canPaste = () => state.isStreaming && !state.isViewOnly;
  function sendCmdVToRemote() {
    const modifiers = { shift: false, control: false, option: false, command: true };
    sendJson({ type: "keyboard", hidUsage: KEY_V, isDown: true, modifiers });
    setTimeout(() => sendJson({ type: "keyboard", hidUsage: KEY_V, isDown: false, modifiers }), CMD_V_RELEASE_MS);
  }
  function handleLocalTextPaste(text) {
    if (!canPaste() || !text) return;
    const now = performance.now();
    const action = textPasteAction(text, guards.lastText, known, now);
    if (action === "ignore") return;
    guards.lastText = { text, at: now };
    if (action === "keystrokeImage") {
      sendCmdVToRemote();
      showToast(t("pastingMacScreenshot"));
    } else if (action === "keystrokeText") {
      sendCmdVToRemote();
      showToast(t("pastedToast", { text: preview(text) }));
    } else {
      known.text = text;
      sendJson({ type: "pasteText", text });
      showToast(t("pastedFromDeviceToast", { text: preview(text) }));
    }
  }
  function loadImage(blob) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(blob);
      const image = new Image();
      image.onload = () => resolve({ image, url });
      image.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new Error("image could not be loaded"));
      };
      image.src = url;
    });
  }
  function encodeCanvas(canvas2, type, quality2) {
    return new Promise((resolve) => canvas2.toBlob((blob) => resolve(blob), type, quality2));
  }
  async function optimizeImageForTransfer(blob, maxDimension = MAX_IMAGE_DIMENSION, maxBytes = MAX_IMAGE_BYTES) {
    if (blob.size <= maxBytes) return blob;
    let loaded;
    try {
      loaded = await loadImage(blob);
    } catch {
      return blob;
    }
    try {
      const { width, height } = scaledImageSize(loaded.image.naturalWidth, loaded.image.naturalHeight, maxDimension);
      const canvas2 = document.createElement("canvas");
      canvas2.width = width;
      canvas2.height = height;
      canvas2.getContext("2d").drawImage(loaded.image, 0, 0, width, height);
      const png = await encodeCanvas(canvas2, "image/png");
      if (png && png.size < maxBytes) return png;
      const jpeg = await encodeCanvas(canvas2, "image/jpeg", JPEG_QUALITY);
      return jpeg ?? png ?? blob;
    } finally {
      URL.revokeObjectURL(loaded.url);
    }
  }
  function base64Of(blob) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result).split(",")[1] ?? "");
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }
  async function sendBlobAsImagePaste(blob) {
    if (!canPaste() || !blob) return;
    const now = performance.now();
    const fingerprint = `${blob.size}:${blob.type}`;
    if (!imagePasteAllowed(fingerprint, guards.lastImage, now, guards.imageInFlightSince)) return;
    guards.lastImage = { fingerprint, at: now };
    guards.imageInFlightSince = now;
    try {
      const optimized = await optimizeImageForTransfer(blob);
      const data = await base64Of(optimized);
      sendJson({ type: "pasteImage", data });
      known.text = null;
      known.hasImage = false;
      known.image = "";
      showToast(t("screenshotPastedToast", { kb: Math.round(optimized.size / 1024) }));
      closeClipboardModal();
    } catch (error) {
      console.warn("[Clipboard] the image could not be sent", error);
    } finally {
      setTimeout(() => {
        guards.imageInFlightSince = null;
      }, IMAGE_IN_FLIGHT_MS);
    }
  }
  async function firstClipboardImage(items) {
    const imageItem = items.find((item) => item.types.some((type) => type.startsWith("image/")));
    return imageItem ? imageItem.getType(imageItem.types.find((type) => type.startsWith("image/"))) : null;
  }
  async function onPasteShortcut() {
    guards.pasteHandled = false;
    if (!canPaste() || !navigator.clipboard?.read) return;
    try {
      const items = await navigator.clipboard.read();
      const image = await firstClipboardImage(items);
      if (image) {
        guards.pasteHandled = true;
        await sendBlobAsImagePaste(image);
        return;
      }
      for (const item of items) {
        if (!item.types.includes("text/plain")) continue;
        const text = await (await item.getType("text/plain")).text();
        if (!text) continue;
        guards.pasteHandled = true;
        handleLocalTextPaste(text);
        return;
      }
    } catch {
    }
  }
  async function pasteDeviceImage() {
    let items;
    try {
      if (!navigator.clipboard?.read) throw new Error("unsupported");
      items = await navigator.clipboard.read();
    } catch {
      showToast(t("pressPasteShortcutToast"));
      $("clipboardDropZone")?.focus();
      return;
    }
    const image = await firstClipboardImage(items);
    if (image) await sendBlobAsImagePaste(image);
    else showToast(t("noDeviceImageToast"));
  }
  function onPasteEvent(event) {
    if (!canPaste() || GUARDED_FIELDS.includes(document.activeElement?.id)) return;
    if (guards.pasteHandled) {
      event.preventDefault();
      return;
    }
    const data = event.clipboardData;
    const imageItem = [...data?.items ?? []].find((item) => item.kind === "file" && item.type.startsWith("image/"));
    if (imageItem) {
      event.preventDefault();
      sendBlobAsImagePaste(imageItem.getAsFile());
      return;
    }
    if (document.activeElement?.id === "clipboardText") return;
    const text = data?.getData("text/plain") ?? "";
    if (text) {
      event.preventDefault();
      handleLocalTextPaste(text);
    }
  }
  async function writeTextToDeviceClipboard(text) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
    }
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    area.select();
    let copied = false;
    try {
      copied = document.execCommand("copy");
    } catch {
      copied = false;
    }
    area.remove();
    return copied;
  }
  async function copyTextToLocalClipboard(text, notifyUser) {
    const copied = await writeTextToDeviceClipboard(text);
    if (!copied) showToast(t("selectAndCopy"));
    else if (notifyUser) showToast(t("copiedToDevice"));
  }
  async function copyImageToLocalClipboard(base64, notifyUser) {
    try {
      const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      if (notifyUser) showToast(t("imageCopiedToast"));
    } catch {
      showToast(t("imageCopyFailedToast"));
    }
  }
  function updateCharCount() {
    const count = $("clipboardCharCount");
    if (count) count.textContent = t("charCount", { n: $("clipboardText")?.value.length ?? 0 });
  }
  function showClipboardTab(tab) {
    for (const name of ["text", "image"]) {
      $(`clipboardTab_${name}`)?.classList.toggle("active", name === tab);
      $(`clipboardPanel_${name}`)?.classList.toggle("hidden", name !== tab);
    }
  }
  function handleReceivedClipboard(text, image) {
    const area = $("clipboardText");
    if (area) area.value = typeof text === "string" ? text : "";
    updateCharCount();
    const previewImage = $("clipboardImagePreview");
    if (typeof image === "string" && image) {
      known.image = image;
      known.hasImage = true;
      known.text = typeof text === "string" ? text : null;
      $("imageTabBadge")?.classList.remove("hidden");
      if (previewImage) {
        previewImage.onload = () => {
          const line2 = $("clipboardImageDimensions");
          if (line2) line2.textContent = `${previewImage.naturalWidth}×${previewImage.naturalHeight} px, PNG`;
        };
        previewImage.src = `data:image/png;base64,${image}`;
      }
      if (!$("clipboardModal")?.classList.contains("hidden") && !text) showClipboardTab("image");
      showToast(t("screenshotInMacClipboard"));
      return;
    }
    known.image = "";
    known.hasImage = false;
    $("imageTabBadge")?.classList.add("hidden");
    if (previewImage) previewImage.removeAttribute("src");
    const line = $("clipboardImageDimensions");
    if (line) line.textContent = "PNG";
    if (typeof text === "string" && text) {
      known.text = text;
      copyTextToLocalClipboard(text, false);
      showToast(t("macClipboardToast", { text: preview(text) }));
    }
  }
  function openClipboardModal(preferTab) {
    const modal = $("clipboardModal");
    if (!modal) return;
    sendJson({ type: "getClipboard" });
    modal.classList.remove("hidden");
    if (preferTab === "image" || known.hasImage) {
      showClipboardTab("image");
      return;
    }
    showClipboardTab("text");
    setTimeout(() => $("clipboardText")?.focus(), FOCUS_DELAY_MS);
  }
  function closeClipboardModal() {
    $("clipboardModal")?.classList.add("hidden");
  }
  function sendDialogText(type) {
    const text = $("clipboardText")?.value ?? "";
    if (!text || !canPaste()) return;
    sendJson({ type, text });
    if (type === "pasteText") known.text = text;
    showToast(t(type === "pasteText" ? "textSentToast" : "typingToast", { n: text.length }));
    closeClipboardModal();
  }
  function firstImageFile(files) {
    return [...files ?? []].find((file) => file.type.startsWith("image/")) ?? null;
  }
  function bindClipboard() {
    window.addEventListener("orvant:paste-shortcut", onPasteShortcut);
    window.addEventListener("paste", onPasteEvent);
    registerMessageHandler("clipboardData", (msg) => handleReceivedClipboard(msg.text, msg.image));
    for (const id of ["btnClipboard", "btnClipboardTouch"]) $(id)?.addEventListener("click", () => openClipboardModal());
    $("btnClipboardClose")?.addEventListener("click", closeClipboardModal);
    $("clipboardModal")?.addEventListener("click", (event) => {
      if (event.target === $("clipboardModal")) closeClipboardModal();
    });
    $("clipboardTab_text")?.addEventListener("click", () => showClipboardTab("text"));
    $("clipboardTab_image")?.addEventListener("click", () => showClipboardTab("image"));
    const area = $("clipboardText");
    area?.addEventListener("input", updateCharCount);
    area?.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        sendDialogText("pasteText");
      }
    });
    $("btnClipboardClear")?.addEventListener("click", () => {
      if (area) area.value = "";
      updateCharCount();
      area?.focus();
    });
    $("btnClipboardFetch")?.addEventListener("click", () => sendJson({ type: "getClipboard" }));
    $("btnClipboardPaste")?.addEventListener("click", () => sendDialogText("pasteText"));
    $("btnClipboardType")?.addEventListener("click", () => sendDialogText("typeText"));
    $("btnClipboardCopy")?.addEventListener("click", () => {
      const text = area?.value ?? "";
      if (text) copyTextToLocalClipboard(text, !known.hasImage);
      if (known.hasImage) copyImageToLocalClipboard(known.image, true);
    });
    $("btnClipboardCopyImage")?.addEventListener("click", () => {
      if (known.hasImage) copyImageToLocalClipboard(known.image, true);
      else showToast(t("noImageToast"));
    });
    $("btnClipboardDownload")?.addEventListener("click", () => {
      if (!known.hasImage) return;
      const link = document.createElement("a");
      link.href = `data:image/png;base64,${known.image}`;
      link.download = `mac-screenshot-${Date.now()}.png`;
      link.click();
      showToast(t("screenshotDownloaded"));
    });
    $("btnClipboardPasteImage")?.addEventListener("click", () => {
      pasteDeviceImage().catch((error) => console.warn("[Clipboard] the device image could not be read", error));
    });
    const drop = $("clipboardDropZone");
    const picker = $("clipboardFileInput");
    drop?.addEventListener("click", () => picker?.click());
    picker?.addEventListener("change", () => sendBlobAsImagePaste(firstImageFile(picker.files)));
    drop?.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.style.borderColor = "#007aff";
    });
    drop?.addEventListener("dragleave", () => {
      drop.style.borderColor = "";
    });
    drop?.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.style.borderColor = "";
      sendBlobAsImagePaste(firstImageFile(event.dataTransfer?.files));
    });
  }

  // web-client/src/app/discovery.js
  var SEARCH_LIMIT_MS = 18e4;
  var PASS_PAUSE_MS = 2e3;
  var BATCH_SIZE = 12;
  var SCAN_PROBE_MS = 1200;
  var PRUNE_PROBE_MS = 800;
  var discoveredServersRegistry = [];
  function settings() {
    return discoverySettings(local.get("orvantDiscoverySettings", null), ru_default.scanPorts);
  }
  function storedList(key) {
    try {
      const value = JSON.parse(local.get(key, "[]"));
      return Array.isArray(value) ? value.filter((item) => typeof item === "string") : [];
    } catch {
      return [];
    }
  }
  var configLocalIPs = () => Array.isArray(serverConfig()?.localIPs) ? serverConfig().localIPs.filter((ip) => typeof ip === "string") : [];
  async function probeHost(ipOrHost, port, signal, timeoutMs = 500) {
    let host = String(ipOrHost ?? "").trim();
    const withPort2 = /^(\[[^\]]+\]):(\d+)$/.exec(host) ?? /^([^:[\]]+):(\d+)$/.exec(host);
    if (withPort2) {
      host = withPort2[1];
      port = Number(withPort2[2]);
    }
    if (!host || signal?.aborted) return null;
    const controller = new AbortController();
    const abort = () => controller.abort();
    const timer = setTimeout(abort, timeoutMs);
    signal?.addEventListener("abort", abort, { once: true });
    const started = performance.now();
    try {
      const response = await fetch(`${window.location.protocol}//${host}:${port}/api/probe`, {
        mode: "cors",
        cache: "no-store",
        signal: controller.signal
      });
      if (!response.ok) return null;
      const json = await response.json();
      if (!isServerAnswer(json)) return null;
      const subnets = mergeKnownSubnets(json.localIPs, storedList("knownSubnets"));
      if (subnets.length > 0) {
        local.set("knownSubnets", JSON.stringify(subnets));
        local.set("lastConnectedSubnet", subnets[0]);
      }
      return { ...json, ip: host, port: Number(port), latency: Math.round(performance.now() - started) };
    } catch {
      return null;
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener("abort", abort);
    }
  }
  async function scanSubnetForServers(prefix, ports, onServerFound, signal, onProgress) {
    const addresses = scanAddressOrder(prefix);
    let scanned = 0;
    for (let i = 0; i < addresses.length && !signal?.aborted; i += BATCH_SIZE) {
      await Promise.all(addresses.slice(i, i + BATCH_SIZE).map(async (ip) => {
        for (const port of ports) {
          if (signal?.aborted) return;
          const server = await probeHost(ip, port, signal, SCAN_PROBE_MS);
          if (server) {
            if (!signal?.aborted) onServerFound(server);
            return;
          }
        }
      }));
      scanned = Math.min(i + BATCH_SIZE, addresses.length);
      if (!signal?.aborted) onProgress?.(scanned, addresses.length);
    }
  }
  function setText2(id, text) {
    const el = $(id);
    if (el) el.textContent = text;
  }
  function setTitle2(text) {
    setText2("discoveredTitle", text);
  }
  function renderDiscoveredServers(servers = discoveredServersRegistry) {
    const list = $("discoveredList");
    if (!list) return;
    list.textContent = "";
    if (servers.length === 0) {
      const placeholder = document.createElement("div");
      placeholder.className = "discovered-placeholder";
      placeholder.textContent = t("scanPlaceholder");
      list.append(placeholder);
      return;
    }
    for (const server of servers) {
      const row = document.createElement("div");
      row.className = "discovered-item";
      const info = document.createElement("div");
      info.className = "discovered-info";
      const name = document.createElement("div");
      name.className = "discovered-name";
      name.textContent = `💻 ${server.serverName || "PC"}${server.isSelf ? ` ${t("thisMac")}` : ""}`;
      const address = document.createElement("div");
      address.className = "discovered-address";
      address.textContent = `${server.ip}:${server.port}`;
      const latency = document.createElement("span");
      latency.className = "discovered-latency";
      latency.textContent = Number.isFinite(server.latency) ? `${server.latency} ms` : t("online");
      info.append(name, address, latency);
      row.append(info);
      if (!server.isSelf) {
        const link = document.createElement("a");
        link.className = "discovered-newtab";
        link.href = `https://${server.ip}:${server.port}/`;
        link.target = "_blank";
        link.rel = "noopener noreferrer";
        link.title = t("openInNewTabTitle");
        link.textContent = t("openInNewTab");
        row.append(link);
      }
      const select = document.createElement("button");
      select.type = "button";
      select.className = "secondary-btn discovered-select";
      select.textContent = t("selectServer");
      select.addEventListener("click", () => selectServer(server));
      row.append(select);
      list.append(row);
    }
  }
  function selectServer(server) {
    stopContinuousScan(false);
    const field = $("serverAddress");
    switchLoginTab("lan");
    if (field) field.value = `${server.ip}:${server.port}`;
    updateVncLink();
    $("discoveredServersBox")?.classList.add("hidden");
    $("password")?.focus();
  }
  function firstDiscoveredAddress() {
    const first = discoveredServersRegistry[0];
    return first ? `${first.ip}:${first.port}` : "";
  }
  function addressFieldIsFree() {
    const value = ($("serverAddress")?.value ?? "").trim();
    return !value || isPublicHostName(hostOfAddress(value), ru_default.publicWeb);
  }
  function addServer(server, extra = {}) {
    const entry = upsertServer(discoveredServersRegistry, { ...server, ...extra }, { config: serverConfig() });
    renderDiscoveredServers();
    if (search) setTitle2(t("serversFound", { n: discoveredServersRegistry.length }));
    if (addressFieldIsFree() && $("serverAddress")) {
      $("serverAddress").value = `${entry.ip}:${entry.port}`;
      updateVncLink();
    }
    return entry;
  }
  function selfServer(config) {
    return {
      serverName: config.serverName || "PC",
      serverUUID: config.serverUUID || "origin",
      ip: configLocalIPs().find((ip) => !ip.startsWith("127.")) ?? configLocalIPs()[0] ?? window.location.hostname,
      port: Number(config.httpsPort) || ru_default.defaultHttpsPort,
      latency: 1,
      bonjourHost: config.bonjourHost,
      localIPs: configLocalIPs(),
      deviceID: config.deviceID,
      isSelf: true
    };
  }
  function addSelf() {
    const config = serverConfig();
    if (config) addServer(selfServer(config));
  }
  var search = null;
  function isCurrentSearch(run) {
    return search === run && !run.controller.signal.aborted;
  }
  async function prune(run) {
    const probed = [];
    for (const entry of discoveredServersRegistry) {
      if (isKeptWithoutProbe(entry)) {
        if (!Number.isFinite(entry.latency)) entry.latency = entry.isSelf ? 1 : 2;
        continue;
      }
      probed.push(probeHost(entry.ip, entry.port, run.controller.signal, PRUNE_PROBE_MS).then((answer) => [entry, answer]));
    }
    const results = await Promise.all(probed);
    if (!isCurrentSearch(run) || !applyPruneResults(discoveredServersRegistry, results)) return;
    renderDiscoveredServers();
    if (discoveredServersRegistry.length > 0) setTitle2(t("serversFoundPlain", { n: discoveredServersRegistry.length }));
    else setTitle2(t("passScanningNetwork", { n: run.pass }));
  }
  async function addLanApiServers(run) {
    try {
      const response = await fetch("/api/lan-servers", { cache: "no-store", signal: run.controller.signal });
      if (!response.ok) return;
      const peers = await response.json();
      if (!Array.isArray(peers) || !isCurrentSearch(run)) return;
      for (const peer of peers) {
        if (!peer || typeof peer !== "object" || typeof peer.ip !== "string") continue;
        const port = Number(peer.httpsPort) || Number(peer.port) || ru_default.defaultHttpsPort;
        addServer({ ...peer, port, latency: Number.isFinite(peer.latency) ? peer.latency : 2, isSelf: peer.isSelf === true }, { fromLanApi: true });
      }
    } catch {
    }
  }
  function probeKnownAddresses(run) {
    const { ports } = settings();
    const signal = run.controller.signal;
    const found = (server) => {
      if (server && isCurrentSearch(run)) addServer(server);
    };
    const { host, hostname } = page();
    probeHost(host, ports[0], signal, 500).then(found);
    if (hostname !== host) probeHost(hostname, ports[0], signal, 500).then(found);
    const field = ($("serverAddress")?.value ?? "").trim();
    if (field && field !== host) probeHost(field, ports[0], signal, 500).then(found);
    for (const ip of storedList("serverLocalIPs")) probeHost(ip, ports[0], signal, 400).then(found);
    const bonjour = local.get("lastConnectedBonjourHost", "");
    if (bonjour) probeHost(bonjour, ports[0], signal, 600).then(found);
  }
  var elapsedSeconds = (run) => Math.floor((Date.now() - run.startedAt) / 1e3);
  function updateMetrics(run) {
    setText2("discoveredMetrics", `${elapsedSeconds(run)}s · ${t("scanPass", { n: run.pass })}${run.prefix ? ` · ${t("scanSubnet", { prefix: run.prefix })}` : ""}`);
  }
  function markPassRunning(running) {
    $("discoveredList")?.setAttribute("aria-busy", String(running));
  }
  async function runPass(run) {
    run.pass += 1;
    markPassRunning(true);
    const { fallbackSubnet, alternateSubnets, ports } = settings();
    run.prefix = getSubnetPrefix({
      configLocalIPs: configLocalIPs(),
      address: $("serverAddress")?.value ?? "",
      knownSubnets: storedList("knownSubnets"),
      lastConnectedSubnet: local.get("lastConnectedSubnet", ""),
      fallback: fallbackSubnet
    });
    updateMetrics(run);
    run.controller.abort();
    run.controller = new AbortController();
    await prune(run);
    if (!isCurrentSearch(run)) return;
    addSelf();
    await addLanApiServers(run);
    if (!isCurrentSearch(run)) return;
    await prune(run);
    if (!isCurrentSearch(run)) return;
    probeKnownAddresses(run);
    for (const prefix of subnetOrder(run.prefix, alternateSubnets)) {
      if (!isCurrentSearch(run)) return;
      if (discoveredServersRegistry.length === 0) setTitle2(t("passScanningSubnet", { n: run.pass, prefix }));
      await scanSubnetForServers(prefix, ports, (server) => addServer(server), run.controller.signal, (scanned, total) => {
        if (isCurrentSearch(run) && discoveredServersRegistry.length === 0) setText2("discoveredProgress", t("scanProgress", { n: run.pass, prefix, scanned, total }));
      });
    }
    if (!isCurrentSearch(run)) return;
    markPassRunning(false);
    setText2("discoveredProgress", "");
    if (discoveredServersRegistry.length > 0) setTitle2(t("serversFound", { n: discoveredServersRegistry.length }));
    else setTitle2(t("waitingForMacPass", { s: elapsedSeconds(run), n: run.pass }));
    if (!stopWhenOverdue(run)) run.next = setTimeout(() => runPass(run), PASS_PAUSE_MS);
  }
  function stopWhenOverdue(run) {
    if (Date.now() - run.startedAt < SEARCH_LIMIT_MS) return false;
    stopContinuousScan(false);
    const n = discoveredServersRegistry.length;
    setTitle2(n > 0 ? t("serversFoundPlain", { n }) : t("scanTimedOut"));
    setText2("discoveredProgress", n > 0 ? "" : t("noServersFound"));
    return true;
  }
  function markScanning(scanning) {
    for (const id of ["btnScanNetwork", "btnScanNetworkId"]) $(id)?.classList.toggle("scanning", scanning);
    setText2("btnToggleScan", scanning ? t("scanStop") : t("scanResume"));
    $("discoveredSpinner")?.classList.toggle("hidden", !scanning);
  }
  function startContinuousScan() {
    if (isPublicWebHostEnv2()) return;
    stopContinuousScan(false);
    $("discoveredServersBox")?.classList.remove("hidden");
    markScanning(true);
    setTitle2(t("scanSearching"));
    setText2("discoveredProgress", "");
    discoveredServersRegistry.splice(0);
    renderDiscoveredServers();
    const run = { startedAt: Date.now(), pass: 0, prefix: "", controller: new AbortController(), next: null, metrics: null };
    search = run;
    run.metrics = setInterval(() => {
      if (search !== run) return;
      updateMetrics(run);
      stopWhenOverdue(run);
    }, 1e3);
    updateMetrics(run);
    runPass(run).catch((error) => {
      logRemote(`[Discovery] a pass failed: ${error?.message ?? error}`);
      if (isCurrentSearch(run) && !stopWhenOverdue(run)) run.next = setTimeout(() => runPass(run), PASS_PAUSE_MS);
    });
  }
  function stopContinuousScan(userInitiated = false) {
    const run = search;
    search = null;
    if (run) {
      run.controller.abort();
      clearTimeout(run.next);
      clearInterval(run.metrics);
    }
    markScanning(false);
    markPassRunning(false);
    if (userInitiated) {
      const n = discoveredServersRegistry.length;
      setTitle2(n > 0 ? t("scanPausedCount", { n }) : t("scanPaused"));
    }
  }
  function handleScanNetworkButtonClick() {
    if (isPublicWebHostEnv2()) return;
    const box = $("discoveredServersBox");
    if (search && box && !box.classList.contains("hidden")) {
      stopContinuousScan(true);
      box.classList.add("hidden");
      return;
    }
    startContinuousScan();
  }
  function rescan() {
    stopContinuousScan(false);
    discoveredServersRegistry.splice(0);
    local.remove("serverLocalIPs");
    local.remove("lastConnectedBonjourHost");
    startContinuousScan();
    setTitle2(t("scanCacheCleared"));
  }
  var reconnectSearch = null;
  async function discoverRemoteServer(targetUUID, onProgress) {
    if (local.get("hasConnectedViaIp", "") !== "true") return null;
    stopContinuousScan(false);
    reconnectSearch?.abort();
    const controller = new AbortController();
    reconnectSearch = controller;
    const ips = storedList("serverLocalIPs");
    const direct = hostOfAddress(local.get("lastConnectedDirectAddress", ""));
    if (direct && !ips.includes(direct)) ips.unshift(direct);
    const port = settings().ports[0];
    try {
      for (const ip of ips) {
        if (controller.signal.aborted) return null;
        onProgress?.(t("checkingKnownIp", { ip }));
        const server = await probeHost(ip, port, controller.signal, 500);
        if (server && (!targetUUID || server.serverUUID === targetUUID)) return server;
      }
      return null;
    } finally {
      if (reconnectSearch === controller) reconnectSearch = null;
    }
  }
  function abortRemoteDiscovery() {
    reconnectSearch?.abort();
    reconnectSearch = null;
  }
  function vncKnowledge(host) {
    const config = serverConfig();
    const isThisHost = !host || host === "localhost" || host.startsWith("127.") || host === window.location.hostname || configLocalIPs().includes(host);
    if (config && isThisHost) return { port: config.vncPort, available: config.vncAvailable };
    const entry = discoveredServersRegistry.find((server) => server.ip === host);
    if (entry) return { port: entry.vncPort, available: entry.vncAvailable };
    const port = Number(local.get("lastConnectedVncPort", ""));
    const stored = local.get("lastConnectedVncAvailable", "");
    return { port: port || void 0, available: stored === "" ? void 0 : stored === "true" };
  }
  function updateVncLink(hostOrIp) {
    const host = hostOfAddress(hostOrIp ?? $("serverAddress")?.value ?? "");
    const line = vncLine({
      host,
      serverLocalIPs: storedList("serverLocalIPs"),
      configLocalIPs: configLocalIPs(),
      vnc: vncKnowledge(host),
      publicWeb: ru_default.publicWeb
    });
    setText2("vncDirectAddr", line.available ? line.text : t("vncNotOffered"));
    const copy = $("btnCopyVncAddr");
    if (copy) copy.disabled = !line.available;
    $("vncSelfWarning")?.classList.toggle("hidden", !(line.selfWarning && line.available));
    return line;
  }
  async function copyWithToast(text) {
    showToast(await writeTextToDeviceClipboard(text) ? t("copiedToast", { text }) : t("copyFailedToast", { text }));
  }
  function rdpTarget() {
    const idField = $("deviceIdInput");
    const id = rdpDeviceId([idField?.value, $("serverAddress")?.value, state.activeTargetDevId, local.get("orvantLastDeviceId", "")]);
    if (!id) {
      showToast(t("rdpNeedsId"));
      idField?.classList.add("input-error");
      return null;
    }
    const publicWeb2 = ru_default.publicWeb;
    const field = $("rdpHostInput");
    const fieldHost = hostOfAddress(field?.value ?? "");
    const fieldUsable = fieldHost && !isPublicHostName(fieldHost, publicWeb2);
    if (fieldUsable) local.set("orvantRdpHost", fieldHost);
    const host = rdpHost([
      { host: fieldHost, skipIf: ["public", "wildcard"] },
      { host: local.get("orvantRdpHost", ""), skipIf: ["public"] },
      { host: window.location.hostname, skipIf: ["public", "wildcard", "loopback"] },
      { host: $("serverAddress")?.value ?? "", skipIf: ["deviceId"] },
      { host: discoveredServersRegistry[0]?.ip ?? "" },
      { host: storedList("serverLocalIPs")[0] ?? "" },
      { host: configLocalIPs()[0] ?? "" }
    ], publicWeb2);
    if (field) field.value = host;
    const global = isGlobalSite(page(), globalPublicWeb);
    if (isPublicHostName(host, publicWeb2)) {
      showToast(global ? t("rdpPublicHostGlobal") : t("rdpPublicHost"));
      field?.classList.add("input-error");
      return null;
    }
    field?.classList.remove("input-error");
    return { id, host, port: rdpPort(id, { pagePort: window._lanProxyRdpPort, proxies: window._lanProxyServers }), global };
  }
  function downloadRdpFile() {
    const target = rdpTarget();
    if (!target) return;
    const name = `Mac_${target.id}.rdp`;
    const url = URL.createObjectURL(new Blob([rdpFileText(target)], { type: "application/x-rdp" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1e3);
    showToast(t(target.global ? "rdpSavedGlobal" : "rdpSaved", { name, host: target.host, port: target.port }));
  }
  function copyRdpAddress() {
    const target = rdpTarget();
    if (target) copyWithToast(`${target.host}:${target.port}`);
  }
  function openProxyGuide() {
    const card = $("vncAlternativeCard");
    if (!card) return;
    card.open = true;
    card.scrollIntoView?.({ block: "start", behavior: "smooth" });
  }
  function bindDiscovery() {
    for (const id of ["btnScanNetwork", "btnScanNetworkId"]) $(id)?.addEventListener("click", handleScanNetworkButtonClick);
    $("btnToggleScan")?.addEventListener("click", () => {
      if (search) stopContinuousScan(true);
      else startContinuousScan();
    });
    $("btnCloseDiscovered")?.addEventListener("click", () => {
      stopContinuousScan(true);
      $("discoveredServersBox")?.classList.add("hidden");
    });
    $("btnRescanNetwork")?.addEventListener("click", rescan);
    $("serverAddress")?.addEventListener("input", () => updateVncLink());
    $("btnCopyVncAddr")?.addEventListener("click", () => copyWithToast($("vncDirectAddr")?.textContent ?? ""));
    $("btnDownloadRdp")?.addEventListener("click", downloadRdpFile);
    $("btnCopyRdpAddr")?.addEventListener("click", copyRdpAddress);
    $("btnRebootScanNet")?.addEventListener("click", () => {
      $("rebootHelpCard")?.classList.add("hidden");
      switchLoginTab("lan");
      startContinuousScan();
    });
    $("btnRebootOpenProxyGuide")?.addEventListener("click", openProxyGuide);
    $("btnRebootVncLink")?.addEventListener("click", async () => {
      const link = $("btnRebootVncLink").getAttribute("href") ?? "";
      if (await writeTextToDeviceClipboard(link)) showToast(t("vncAddressCopied", { link }));
    });
    const rdpField = $("rdpHostInput");
    if (rdpField && !rdpField.value) rdpField.value = local.get("orvantRdpHost", "");
    updateVncLink();
    if (isPublicWebHostEnv2()) return;
    setTimeout(() => {
      const config = serverConfig();
      if (!config) return;
      const self2 = selfServer(config);
      const known2 = discoveredServersRegistry.some((entry) => entry.serverUUID === self2.serverUUID || entry.ip === self2.ip && entry.port === self2.port);
      if (!known2) upsertServer(discoveredServersRegistry, self2, { config });
      renderDiscoveredServers();
    }, 400);
  }

  // web-client/src/app/reconnect.js
  var SHORT_DELAY_MS = 1800;
  var LONG_DELAY_MS = 3e3;
  var GIVE_UP_AFTER_MS = 9e4;
  var REBOOT_AFTER_ATTEMPTS = 4;
  var REBOOT_AFTER_MS = 2e4;
  var REBOOT_KEY = "orvantRebootState";
  var connection = { startConnection: () => {
  }, abortPendingAttempt: () => false };
  var SEARCH_FROM_ATTEMPT = 3;
  var outage = { attempts: 0, startedAt: null, searching: false };
  var reboot = null;
  var rebootTicker = null;
  function updateReconnectBanner(isReconnecting2, title = t("reconnecting"), sub = "") {
    const banner = $("reconnectBanner");
    if (!banner) return;
    banner.classList.toggle("hidden", !isReconnecting2 || reboot !== null);
    const titleEl = $("reconnectStatusText");
    if (titleEl) titleEl.textContent = title;
    const subEl = $("reconnectSubText");
    if (subEl) subEl.textContent = sub;
  }
  function isReconnecting() {
    return outage.startedAt !== null;
  }
  function onAuthenticated() {
    outage.attempts = 0;
    outage.startedAt = null;
    updateReconnectBanner(false);
    if (reboot) {
      clearRebootTracking();
      showToast(t("rebootDoneToast"));
    }
  }
  var rebootElapsedSeconds = () => Math.floor((Date.now() - reboot.startTime) / 1e3);
  function dottedQuad2(text) {
    return /^(\d{1,3}(?:\.\d{1,3}){3})(?::\d+)?$/.exec(String(text ?? "").trim())?.[1] ?? "";
  }
  function updateRebootProgressUI() {
    if (!reboot) return;
    const elapsed = rebootElapsedSeconds();
    const progress = rebootProgress(elapsed, reboot.timeoutSeconds, outage.attempts);
    if (progress.timedOut) {
      showRebootTimeoutHelp();
      return;
    }
    const stage = t(progress.stage, progress.values) + (progress.withAttempt ? t("rebootAttemptSuffix", { n: outage.attempts }) : "");
    setText3("rebootStageText", stage);
    setText3("rebootCountdown", `${progress.remaining}s`);
    const fill = $("rebootProgressFill");
    if (fill) fill.style.width = `${progress.percent}%`;
    const where = reboot.isRelay ? `ID ${formatDeviceIdString(reboot.deviceId)}` : reboot.target || reboot.ip || "LAN";
    setText3("rebootTargetText", t("rebootTarget", { name: reboot.targetName, where, e: elapsed }));
    updateConnectionBadge("connecting", t("rebootingBadge", { e: elapsed }));
  }
  function setText3(id, text) {
    const el = $(id);
    if (el) el.textContent = text;
  }
  function startRebootTicker() {
    clearInterval(rebootTicker);
    rebootTicker = setInterval(updateRebootProgressUI, 1e3);
    $("rebootHelpCard")?.classList.add("hidden");
    $("reconnectBanner")?.classList.add("hidden");
    $("rebootProgressBanner")?.classList.remove("hidden");
    updateRebootProgressUI();
  }
  function initiateRebootTracking(opts = {}) {
    const idField = state.activeLoginTab === "id" ? digitsOnly($("deviceIdInput")?.value) : "";
    const deviceId = state.activeTargetDevId || idField;
    const isRelay = opts.isRelay ?? (state.activeIsRelayMode || state.activeLoginTab === "id" || /^\d{9}$/.test(deviceId));
    const target = opts.target ?? (isRelay ? deviceId : state.activeConnectTarget || $("serverAddress")?.value || "");
    const ip = opts.ip ?? (dottedQuad2(target) || dottedQuad2($("serverAddress")?.value) || "127.0.0.1");
    const hostName = local.get("lastConnectedServerName", "");
    const targetName = opts.targetName ?? (hostName || (isRelay ? t("macWithId", { id: formatDeviceIdString(deviceId) }) : t("macWithIp", { ip })));
    let startTime = Date.now();
    if (!opts.resetStartTime) startTime = opts.startTime ?? reboot?.startTime ?? startTime;
    reboot = {
      isRebooting: true,
      startTime,
      timeoutSeconds: opts.timeoutSeconds ?? REBOOT_LIMIT_SECONDS,
      target,
      deviceId,
      isRelay,
      isAuthRestart: opts.isAuthRestart ?? true,
      targetName,
      ip
    };
    session.set(REBOOT_KEY, JSON.stringify(reboot));
    startRebootTicker();
  }
  function clearRebootTracking() {
    reboot = null;
    clearInterval(rebootTicker);
    rebootTicker = null;
    session.remove(REBOOT_KEY);
    $("rebootProgressBanner")?.classList.add("hidden");
  }
  function showRebootTimeoutHelp() {
    const ip = reboot?.ip || dottedQuad2($("serverAddress")?.value) || "127.0.0.1";
    connection.abortPendingAttempt();
    clearRebootTracking();
    clearTimer("reconnect");
    outage.attempts = 0;
    outage.startedAt = null;
    updateReconnectBanner(false);
    outage.searching = false;
    abortRemoteDiscovery();
    const link = $("btnRebootVncLink");
    if (link) {
      link.classList.toggle("hidden", local.get("lastConnectedVncAvailable", "") === "false");
      link.href = `vnc://${ip}:5900`;
      link.title = t("rebootVncTitle", { ip });
    }
    $("rebootHelpCard")?.classList.remove("hidden");
    setConnectingState(false);
    updateConnectionBadge("offline", t("timeout90"));
  }
  function cancelRebootTracking() {
    clearRebootTracking();
    stopReconnecting();
    updateConnectionBadge("offline", t("offline"));
    showToast(t("rebootCancelled"));
  }
  function resumeRebootTracking() {
    const stored = storedRebootState(session.get(REBOOT_KEY, null));
    if (!stored) return;
    reboot = stored;
    if (rebootElapsedSeconds() >= reboot.timeoutSeconds) showRebootTimeoutHelp();
    else startRebootTicker();
  }
  function bindRebootControls() {
    $("btnCancelReboot")?.addEventListener("click", cancelRebootTracking);
    $("btnRebootDismiss")?.addEventListener("click", () => {
      $("rebootHelpCard")?.classList.add("hidden");
      clearRebootTracking();
      setConnectingState(false);
    });
    $("btnRebootRetry")?.addEventListener("click", () => {
      $("rebootHelpCard")?.classList.add("hidden");
      initiateRebootTracking({ resetStartTime: true, isAuthRestart: reboot?.isAuthRestart });
      outage.attempts = 0;
      scheduleReconnect();
    });
    $("btnCancelReconnect")?.addEventListener("click", () => {
      stopReconnecting();
      updateConnectionBadge("offline", t("offline"));
      showToast(t("reconnectCancelled"));
    });
  }
  function bindReconnect(connectionControl) {
    connection = connectionControl;
    bindRebootControls();
    bindAuthRestart();
    resumeRebootTracking();
  }
  function cancelReconnect() {
    clearTimer("reconnect");
  }
  function stopReconnecting() {
    clearTimer("reconnect");
    outage.attempts = 0;
    outage.startedAt = null;
    outage.searching = false;
    abortRemoteDiscovery();
    stopContinuousScan(false);
    updateReconnectBanner(false);
    setConnectingState(false);
  }
  function reconnectTarget() {
    const idField = digitsOnly($("deviceIdInput")?.value);
    const key = state.activeTargetDevId || (state.activeLoginTab === "id" ? idField : "");
    const wasDirect = !state.activeIsRelayMode && state.activeDirectAddress !== "";
    const relay = !wasDirect && (state.activeIsRelayMode || state.activeLoginTab === "id" || /^\d{9}$/.test(key));
    const target = relay ? key || state.activeConnectTarget : state.activeConnectTarget || $("serverAddress")?.value || "";
    return { key, relay, target };
  }
  function withinLimits() {
    if (reboot) {
      if (rebootElapsedSeconds() >= reboot.timeoutSeconds) {
        showRebootTimeoutHelp();
        return false;
      }
      updateRebootProgressUI();
      return true;
    }
    const elapsed = Date.now() - outage.startedAt;
    if (elapsed >= GIVE_UP_AFTER_MS) {
      showRebootTimeoutHelp();
      return false;
    }
    if (outage.attempts >= REBOOT_AFTER_ATTEMPTS && elapsed >= REBOOT_AFTER_MS) {
      initiateRebootTracking({ isAuthRestart: false, startTime: outage.startedAt, timeoutSeconds: REBOOT_LIMIT_SECONDS });
    }
    return true;
  }
  function attemptNow() {
    if (!withinLimits()) return;
    const elapsed = Date.now() - outage.startedAt;
    const { key, relay, target } = reconnectTarget();
    const password = $("password")?.value || state.activeSessionPassword || "";
    const token = local.get(`orvantResumeToken_${key}`, "") || local.get("orvantResumeToken_direct", "") || state.activeResumeToken;
    if (!password && !token) {
      stopReconnecting();
      return;
    }
    const seconds = Math.round(elapsed / 1e3);
    const n = outage.attempts;
    updateConnectionBadge("connecting", t("reconnectingAttempt", { n }));
    const detail = relay ? t("reconnectAttemptRelay", { n, s: seconds, id: formatDeviceIdString(target) }) : t("reconnectAttemptDirect", { n, s: seconds, target });
    const { fps, scale } = selectedQuality();
    if (!relay && n >= SEARCH_FROM_ATTEMPT && (n - SEARCH_FROM_ATTEMPT) % 2 === 0 && local.get("hasConnectedViaIp", "") === "true") {
      if (!outage.searching) searchKnownAddresses(n, seconds, password, fps, scale);
      return;
    }
    connection.startConnection(target, password, fps, scale, relay);
    updateReconnectBanner(true, t("reconnecting"), detail);
  }
  async function searchKnownAddresses(n, seconds, password, fps, scale) {
    const outageStart = outage.startedAt;
    const isSameOutage = () => outage.searching && outage.startedAt === outageStart;
    outage.searching = true;
    updateConnectionBadge("connecting", t("waitingForMacBadge", { s: seconds }));
    updateReconnectBanner(true, t("rebootWaitTitle"), t("reconnectAttemptScanning", { n, s: seconds }));
    const progress = (status) => {
      if (isSameOutage()) updateReconnectBanner(true, t("rebootWaitTitle"), `(${Math.round((Date.now() - outageStart) / 1e3)}s) ${status}`);
    };
    let server = null;
    try {
      server = await discoverRemoteServer(local.get("lastConnectedServerUUID", ""), progress);
    } catch {
      server = null;
    }
    if (!isSameOutage()) return;
    outage.searching = false;
    if (!server) {
      scheduleReconnect();
      if (state.timers.reconnect !== null) updateReconnectBanner(true, t("waitingForMac"), t("reconnectAttemptRebooting", { n, s: seconds }));
      return;
    }
    const address = `${server.ip}:${server.port}`;
    const field = $("serverAddress");
    if (field) field.value = address;
    updateVncLink();
    const name = typeof server.serverName === "string" && server.serverName ? server.serverName : "PC";
    showToast(t("serverDiscoveredToast", { name, ip: server.ip }));
    updateReconnectBanner(true, t("serverFound"), t("connectingToFound", { name, ip: server.ip, port: server.port }));
    outage.attempts = 0;
    state.activeConnectTarget = address;
    connection.startConnection(address, password, fps, scale, false);
  }
  function scheduleReconnect() {
    clearTimer("reconnect");
    outage.attempts += 1;
    if (outage.startedAt === null) outage.startedAt = Date.now();
    if (!withinLimits()) return;
    updateReconnectBanner(true);
    state.timers.reconnect = setTimeout(attemptNow, outage.attempts <= 2 ? SHORT_DELAY_MS : LONG_DELAY_MS);
  }
  var restart = { pending: false, userName: "", fileVault: false };
  function isAuthRestartPending() {
    return restart.pending;
  }
  function rememberRestartHost(msg) {
    if (typeof msg.macUser === "string") restart.userName = msg.macUser;
    restart.fileVault = msg.fileVaultActive === true;
  }
  function setRestartBusy(busy) {
    $("authRestartSpinner")?.classList.toggle("hidden", !busy);
    const button = $("btnAuthRestartConfirm");
    if (button) button.disabled = busy;
  }
  function showRestartError(text) {
    const line = $("authRestartError");
    if (!line) return;
    line.textContent = text;
    line.classList.toggle("hidden", !text);
  }
  function openAuthRestartModal() {
    $("serverMenuPopover")?.classList.add("hidden");
    showRestartError("");
    setRestartBusy(false);
    const user = $("authRestartUser");
    if (user && !user.value) user.value = restart.userName;
    const password = $("authRestartPassword");
    if (password) password.value = "";
    $("authRestartFileVaultNote")?.classList.toggle("hidden", !restart.fileVault);
    $("authRestartModal")?.classList.remove("hidden");
    setTimeout(() => password?.focus(), 100);
  }
  function closeAuthRestartModal() {
    $("authRestartModal")?.classList.add("hidden");
  }
  function confirmAuthRestart() {
    const password = $("authRestartPassword")?.value ?? "";
    if (!password) {
      showRestartError(t("restartNeedsPassword"));
      $("authRestartPassword")?.focus();
      return;
    }
    showRestartError("");
    setRestartBusy(true);
    restart.pending = true;
    sendJson({
      type: "authRestart",
      username: ($("authRestartUser")?.value ?? "").trim(),
      password,
      reopenWindows: !!$("authRestartReopen")?.checked
    });
  }
  function handleAuthRestartResult(msg) {
    setRestartBusy(false);
    restart.pending = false;
    if (msg.success === true) {
      closeAuthRestartModal();
      const password = $("authRestartPassword");
      if (password) password.value = "";
      showToast(typeof msg.message === "string" && msg.message ? msg.message : t("restartInitiated"));
      initiateRebootTracking({ isAuthRestart: true, timeoutSeconds: REBOOT_LIMIT_SECONDS, resetStartTime: true });
      scheduleReconnect();
      return;
    }
    showRestartError(typeof msg.message === "string" && msg.message ? msg.message : t("restartError"));
  }
  function bindAuthRestart() {
    for (const id of ["btnAuthRestartTop", "btnAuthRestartTouch", "smBtnReboot"]) $(id)?.addEventListener("click", openAuthRestartModal);
    $("btnAuthRestartCancel")?.addEventListener("click", closeAuthRestartModal);
    $("btnAuthRestartConfirm")?.addEventListener("click", confirmAuthRestart);
    $("authRestartPassword")?.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        confirmAuthRestart();
      }
    });
    $("authRestartModal")?.addEventListener("click", (event) => {
      if (event.target === $("authRestartModal")) closeAuthRestartModal();
    });
    registerMessageHandler("authRestartResult", handleAuthRestartResult);
  }

  // web-client/src/app/connection.js
  var OPEN_TIMEOUT_MS = 7e3;
  var RELAY_SESSION_TIMEOUT_MS = 6e3;
  var RELAY_AUTH_TIMEOUT_MS = 6e3;
  var KEEPALIVE_INTERVAL_MS = 12e3;
  var FAILOVER_DELAY_MS = 200;
  var HANDOVER_DELAY_MS = 800;
  function retireSocket(socket) {
    if (!socket) return;
    socket.onopen = null;
    socket.onmessage = null;
    socket.onerror = null;
    socket.onclose = null;
    try {
      socket.close();
    } catch {
    }
    if (state.ws === socket) state.ws = null;
  }
  function knownDeviceId() {
    const candidates = [state.activeTargetDevId, digitsOnly($("deviceIdInput")?.value), local.get("orvantLastDeviceId", "")];
    return candidates.find((id) => /^\d{9}$/.test(id ?? "")) ?? "";
  }
  function hostOfAddress2(address) {
    return String(address ?? "").trim().replace(/^(?:https?|wss?):\/\//i, "").replace(/[/?#].*$/, "").replace(/:\d+$/, "");
  }
  function startConnection(address, password, targetFps, targetScale, isDevIdMode = false, overrideWsUrl = null) {
    state.connectionGeneration += 1;
    const generation = state.connectionGeneration;
    clearTimer("open");
    if (isBatterySaverEnabled()) {
      targetFps = 30;
      targetScale = 1;
    }
    state.sessionFps = Number(targetFps) || 60;
    clearTimer("reconnect");
    if (password) {
      state.activeSessionPassword = password;
      const field = $("password");
      if (field) field.value = password;
    }
    retireSocket(state.ws);
    resetConnection(true);
    state.isAuthFailure = false;
    state.isServerDisconnected = false;
    setConnectingState(true);
    updateConnectionBadge("connecting", t("connecting"));
    hideError();
    const pageInfo = page();
    const lanProxy = isLanProxyPage(pageInfo, ru_default, isPublicWebHostEnv2());
    let target = String(address ?? "").trim();
    let relay = !lanProxy && (isDevIdMode || isDeviceIdAddress(target));
    if (!relay && !isDeviceIdAddress(target) && isPublicHostName(hostOfAddress2(target), ru_default.publicWeb)) {
      const id = knownDeviceId();
      if (!id) {
        showError(errorMarkup(t("publicRelayTitle"), t("publicRelayLine1", { address: escapeHtml(target) }), t("publicRelayLine2")), true);
        setConnectingState(false);
        updateConnectionBadge("offline", t("idRequired"));
        return;
      }
      logRemote(`[Relay Guard] Direct connection to public host ${target} redirected to Relay ID ${id}`);
      relay = true;
      target = id;
    }
    if (!overrideWsUrl) state.peerRelayAttempted = false;
    state.activeConnectTarget = target;
    state.activeIsRelayMode = relay;
    state.relayHostDeviceId = "";
    state.activeAttempt = { address: target, password, targetFps, targetScale, isDevIdMode: relay };
    let url;
    let displayAddress;
    if (relay) {
      state.activeTargetDevId = digitsOnly(target).slice(0, 9);
      state.activeDirectAddress = "";
      url = overrideWsUrl || relayEndpoints(pageInfo, ru_default).primary;
      displayAddress = `ID ${formatDeviceIdString(state.activeTargetDevId)}`;
      updateConnectionBadge("connecting", t("searchingForMac"));
    } else if (lanProxy && isDeviceIdAddress(target)) {
      state.activeTargetDevId = target;
      state.activeDirectAddress = pageInfo.host;
      url = `${pageInfo.protocol === "https:" ? "wss:" : "ws:"}//${pageInfo.host}/ws/client/${target}`;
      displayAddress = pageInfo.host;
    } else {
      const hostAndPort = normaliseDirectAddress(target, pageInfo, ru_default.defaultHttpsPort);
      state.activeTargetDevId = "";
      state.activeDirectAddress = hostAndPort;
      url = overrideWsUrl || directWebSocketUrl(hostAndPort, pageInfo);
      displayAddress = hostAndPort;
    }
    let socket;
    try {
      socket = new WebSocket(url);
      socket.binaryType = "arraybuffer";
    } catch (error) {
      showError(errorMarkup(t("serverAddressError", { url: escapeHtml(url), message: escapeHtml(error?.message || "Invalid format") })), true);
      updateConnectionBadge("offline", t("offline"));
      scheduleReconnect();
      return;
    }
    state.ws = socket;
    state.activeRelayUrl = url;
    const attempt = { generation, socket, url, displayAddress, relay };
    state.timers.open = setTimeout(() => onOpenTimeout(attempt), OPEN_TIMEOUT_MS);
    socket.onopen = () => onOpen(attempt);
    socket.onmessage = (event) => onMessage(attempt, event.data);
    socket.onerror = () => onError(attempt);
    socket.onclose = () => onClose(attempt);
  }
  function tryFailover(attempt, badgeText) {
    if (!attempt.relay || state.isAuthenticated || state.peerRelayAttempted) return false;
    const { secondary } = relayEndpoints(page(), ru_default);
    if (secondary === attempt.url) return false;
    state.peerRelayAttempted = true;
    updateConnectionBadge("connecting", badgeText);
    retireSocket(attempt.socket);
    const { address, password, targetFps, targetScale } = state.activeAttempt;
    setTimeout(() => {
      if (attempt.generation === state.connectionGeneration) {
        startConnection(address, password, targetFps, targetScale, true, secondary);
      }
    }, FAILOVER_DELAY_MS);
    return true;
  }
  function directErrorExtras(displayAddress) {
    const extras = [];
    const config = serverConfig();
    if (config) {
      const ip = firstUsableLocalAddress();
      const port = config.httpsPort || ru_default.defaultHttpsPort;
      const suggestion = `${ip}:${port}`;
      if (suggestion !== displayAddress) {
        extras.push(`<button type="button" class="inline-action" data-connect-address="${escapeHtml(suggestion)}">${escapeHtml(t("connectToMacIp", { address: suggestion }))}</button>`);
      }
    }
    if (window.location.protocol === "https:") extras.push(t("httpsCertificateHint"));
    return extras;
  }
  function bindConnectAddressButtons() {
    for (const button of document.querySelectorAll("#errorMessage [data-connect-address]")) {
      button.addEventListener("click", () => {
        const field = $("serverAddress");
        if (field) field.value = button.dataset.connectAddress;
        $("connectForm")?.requestSubmit();
      });
    }
  }
  function onOpenTimeout(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket) || attempt.socket.readyState === WebSocket.OPEN) return;
    if (attempt.relay && tryFailover(attempt, t("switchingRendezvous"))) return;
    if (continueOutage(attempt)) return;
    retireSocket(attempt.socket);
    setConnectingState(false);
    updateConnectionBadge("offline", t("timeout"));
    if (attempt.relay) {
      showError(errorMarkup(t("rendezvousTimeoutTitle"), t("rendezvousTimeoutLine1", { url: escapeHtml(attempt.url) }), t("rendezvousTimeoutLine2")), true);
    } else {
      showError(errorMarkup(
        t("serverTimeoutTitle", { address: escapeHtml(attempt.displayAddress) }),
        t("serverTimeoutLine"),
        t("serverTimeoutCauses"),
        ...directErrorExtras(attempt.displayAddress)
      ), true);
      bindConnectAddressButtons();
    }
  }
  function onOpen(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket)) return;
    clearTimer("open");
    clearTimer("keepAlive");
    state.timers.keepAlive = setInterval(() => {
      if (isCurrent(attempt.generation, attempt.socket) && attempt.socket.readyState === WebSocket.OPEN) {
        sendJson({ type: "ping", timestamp: Date.now() });
      }
    }, KEEPALIVE_INTERVAL_MS);
    if (attempt.relay) {
      updateConnectionBadge("connecting", t("searchingForMac"));
      sendJson({ type: "connect", target_device_id: state.activeTargetDevId, edition: ru_default.tag });
      state.timers.relaySession = setTimeout(() => onRelaySessionTimeout(attempt), RELAY_SESSION_TIMEOUT_MS);
    } else {
      updateConnectionBadge("connecting", t("authenticating"));
      startE2EEHandshake(attempt.generation, attempt.socket, sendAuth, endAttemptWithError);
    }
  }
  function onRelaySessionTimeout(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket) || state.isAuthenticated) return;
    if (tryFailover(attempt, t("switchingRendezvous"))) return;
    if (continueOutage(attempt)) return;
    retireSocket(attempt.socket);
    showError(errorMarkup(
      t("hostResponseTimeoutTitle"),
      t("hostResponseTimeoutLine1", { id: formatDeviceIdString(state.activeTargetDevId) }),
      t("hostResponseTimeoutLine2")
    ), true);
    setConnectingState(false);
    updateConnectionBadge("offline", t("timeout"));
  }
  function onRelayAuthTimeout(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket) || state.isAuthenticated) return;
    if (tryFailover(attempt, t("switchingBackup"))) return;
    if (continueOutage(attempt)) return;
    retireSocket(attempt.socket);
    showError(errorMarkup(t("hostNotRespondingTitle"), t("hostNotRespondingLine1"), t("hostNotRespondingLine2")), true);
    updateConnectionBadge("offline", t("timeout"));
    setConnectingState(false);
  }
  function handleHandover(attempt, msg) {
    const id = digitsOnly(msg.device_id);
    const pinned = /^\d{9}$/.test(id) && local.get(`orvantHostKey_${id}`, "") !== "";
    retireSocket(attempt.socket);
    resetConnection(false);
    if (!pinned) {
      logRemote("[Relay] Refused a hand-over to a host whose identity is not pinned");
      showError(errorMarkup(t("handoverRefusedTitle"), t("handoverRefusedBody")), true);
      setConnectingState(false);
      updateConnectionBadge("offline", t("offline"));
      return;
    }
    showToast(t("handoverToast"));
    updateConnectionBadge("connecting", t("transitioning"));
    const { targetFps, targetScale } = state.activeAttempt ?? {};
    const generation = state.connectionGeneration;
    setTimeout(() => {
      if (generation === state.connectionGeneration) {
        startConnection(id, state.activeSessionPassword, targetFps, targetScale, true);
      }
    }, HANDOVER_DELAY_MS);
  }
  function handleRelayMessage(attempt, msg) {
    switch (msg.type) {
      case "session_ready":
        clearTimer("relaySession");
        if (msg.mode === "prelogin_vnc") {
          logRemote("[Relay] Refused a pre-login bridge without end-to-end encryption");
          retireSocket(attempt.socket);
          showError(errorMarkup(t("preloginRefusedTitle"), t("preloginRefusedBody")), true);
          setConnectingState(false);
          updateConnectionBadge("offline", t("offline"));
          return true;
        }
        state.relayHostDeviceId = digitsOnly(msg.host_device_id);
        updateConnectionBadge("connecting", t("verifyingPassword"));
        clearTimer("relayAuth");
        state.timers.relayAuth = setTimeout(() => onRelayAuthTimeout(attempt), RELAY_AUTH_TIMEOUT_MS);
        startE2EEHandshake(attempt.generation, attempt.socket, sendAuth, endAttemptWithError);
        return true;
      case "handover_to_server":
        handleHandover(attempt, msg);
        return true;
      case "session_closed":
        if (!state.isAuthenticated && continueOutage(attempt)) return true;
        retireSocket(attempt.socket);
        resetConnection(false);
        showToast(msg.reason ? t("sessionClosedReason", { reason: msg.reason }) : t("sessionClosed"));
        return true;
      case "error":
        if (state.isAuthenticated) {
          showHostError(msg);
          return true;
        }
        if (tryFailover(attempt, t("searchingBackupRelay"))) return true;
        if (continueOutage(attempt)) return true;
        retireSocket(attempt.socket);
        showError(errorMarkup(t("relayErrorTitle"), msg.message ? escapeHtml(msg.message) : t("hostUnavailable")), true);
        setConnectingState(false);
        updateConnectionBadge("offline", t("offline"));
        return true;
      default:
        return false;
    }
  }
  async function onMessage(attempt, data) {
    if (!isCurrent(attempt.generation, attempt.socket)) return;
    if (typeof data !== "string") {
      const buffer = data instanceof Blob ? await data.arrayBuffer() : data;
      if (isCurrent(attempt.generation, attempt.socket)) handleBinaryMessage(buffer);
      return;
    }
    try {
      const msg = JSON.parse(data);
      if (!msg || typeof msg !== "object" || typeof msg.type !== "string") return;
      if (attempt.relay && handleRelayMessage(attempt, msg)) return;
      handleTextMessage(msg);
    } catch (error) {
      logRemote(`[ClientError] Error handling message: ${error?.message ?? error} stack=${String(error?.stack ?? "").slice(0, 150)}`);
    }
  }
  function onError(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket)) return;
    if (state.isAuthenticated) {
      sessionLost(attempt);
      return;
    }
    if (attempt.relay && tryFailover(attempt, t("switchingRendezvous"))) return;
    if (continueOutage(attempt)) return;
    setConnectingState(false);
    updateConnectionBadge("offline", t("offline"));
    if (attempt.relay) {
      showError(errorMarkup(t("rendezvousErrorTitle", { url: escapeHtml(attempt.url) }), t("rendezvousErrorLine1"), t("rendezvousErrorLine2")), true);
    } else {
      showError(errorMarkup(
        t("connectionErrorTitle", { address: escapeHtml(attempt.displayAddress) }),
        t("connectionErrorLine"),
        ...directErrorExtras(attempt.displayAddress)
      ), true);
      bindConnectAddressButtons();
    }
  }
  function clearWatchdogs() {
    for (const name of ["open", "relaySession", "relayAuth", "streamReady"]) clearTimer(name);
  }
  function continueOutage(attempt) {
    return continueOutageOf(attempt.socket);
  }
  function continueOutageOf(socket) {
    if (!isReconnecting() || state.isAuthFailure || state.isServerDisconnected) return false;
    retireSocket(socket);
    clearWatchdogs();
    clearTimer("keepAlive");
    resetE2EE();
    scheduleReconnect();
    return true;
  }
  function endAttemptWithError(markup, { retryable = false } = {}) {
    const socket = state.ws;
    if (retryable && continueOutageOf(socket)) return;
    resetE2EE();
    retireSocket(socket);
    setConnectingState(false);
    updateConnectionBadge("offline", t("offline"));
    showError(markup, true);
  }
  function sessionLost(attempt) {
    retireSocket(attempt.socket);
    clearWatchdogs();
    showToast(t("connectionInterrupted"));
    resetConnection(true);
    if (isAuthRestartPending()) initiateRebootTracking({ isAuthRestart: true, resetStartTime: true });
    scheduleReconnect();
  }
  function onClose(attempt) {
    if (!isCurrent(attempt.generation, attempt.socket)) return;
    clearWatchdogs();
    if (state.isAuthenticated && !state.isAuthFailure && !state.isServerDisconnected) {
      sessionLost(attempt);
      return;
    }
    if (continueOutage(attempt)) return;
    retireSocket(attempt.socket);
    clearTimer("keepAlive");
    resetE2EE();
    if (state.isServerDisconnected) {
      updateConnectionBadge("offline", t("sessionTerminatedBadge"));
    } else if (state.isAuthFailure) {
      updateConnectionBadge("offline", t("passwordErrorBadge"));
    } else {
      setConnectingState(false);
      updateConnectionBadge("offline", t("offline"));
      if (!isErrorShown()) {
        showError(errorMarkup(
          t("failedToConnectTitle"),
          t("failedToConnectLine1"),
          t("failedToConnectCause1"),
          t("failedToConnectCause2"),
          t("failedToConnectCause3")
        ), true);
      }
    }
  }
  function resetConnection(isReconnecting2 = false) {
    resetE2EE();
    clearWatchdogs();
    if (!isReconnecting2) session.remove(`orvantActive_${state.activeTargetDevId || "direct"}`);
    clearTimer("keepAlive");
    state.isAuthenticated = false;
    state.isStreaming = false;
    resetVideoPipeline();
    suspendAudio();
    resetHostCursor();
    stopContinuousScan(false);
    showLoginScreen(true);
    setConnectingState(isReconnecting2);
    if (isReconnecting2) updateConnectionBadge("connecting", t("reconnecting"));
    else updateConnectionBadge("offline", t("offline"));
    if (!isReconnecting2) updateReconnectBanner(false);
    showAccessibilityBanner(false);
  }
  function abortPendingAttempt() {
    if (state.isAuthenticated || !state.ws) return false;
    state.connectionGeneration += 1;
    retireSocket(state.ws);
    resetConnection(false);
    setConnectingState(false);
    hideError();
    return true;
  }

  // web-client/src/app/login.js
  var SUBMIT_DEBOUNCE_MS = 800;
  var TAB_DEBOUNCE_MS = 250;
  var AUTO_CONNECT_DELAY_MS = 400;
  var FOCUS_DELAY_MS2 = 200;
  var lastSubmitAt = 0;
  var lastTabReactionAt = 0;
  var vault = null;
  function passwordVault() {
    if (!vault && window.crypto?.subtle && window.indexedDB) {
      vault = makePasswordVault({ webCrypto: window.crypto, keyStore: indexedDbKeyStore(window.indexedDB) });
    }
    return vault;
  }
  function bindTabButton(buttonId, tab) {
    const react = () => {
      const now = Date.now();
      if (now - lastTabReactionAt < TAB_DEBOUNCE_MS) return;
      lastTabReactionAt = now;
      switchLoginTab(tab, true);
    };
    for (const type of ["click", "touchend", "pointerup"]) $(buttonId)?.addEventListener(type, react);
  }
  function clearFieldErrors() {
    for (const id of ["deviceIdInput", "serverAddress", "password"]) $(id)?.classList.remove("input-error");
  }
  function markField(id) {
    $(id)?.classList.add("input-error");
  }
  function resumeTokenFor(target, isRelay) {
    return local.get(isRelay ? `orvantResumeToken_${target}` : "orvantResumeToken_direct", "") || state.activeResumeToken;
  }
  function currentAttemptSettings() {
    const attempt = state.activeAttempt;
    if (attempt) return { targetFps: attempt.targetFps, targetScale: attempt.targetScale };
    const { fps, scale } = selectedQuality();
    return { targetFps: fps, targetScale: scale };
  }
  function handleConnectSubmit(event) {
    event?.preventDefault?.();
    const now = Date.now();
    if (now - lastSubmitAt < SUBMIT_DEBOUNCE_MS) return;
    lastSubmitAt = now;
    if (state.isAuthenticated) return;
    if ($("connectBtn")?.disabled) abortPendingAttempt();
    clearFieldErrors();
    const password = $("password")?.value ?? "";
    const { fps, scale } = selectedQuality();
    state.isViewOnly = !!$("roleViewer")?.checked;
    local.set("orvantViewOnly", state.isViewOnly ? "1" : "0");
    let target;
    let relay;
    if (state.activeLoginTab === "id") {
      const id = digitsOnly($("deviceIdInput")?.value);
      if (!isNineDigitId(id)) {
        showError(t("invalidDeviceId"));
        markField("deviceIdInput");
        return;
      }
      local.set("orvantLastDeviceId", id);
      target = id;
      relay = true;
    } else {
      let address = ($("serverAddress")?.value ?? "").trim() || window.location.host;
      if (/^\d{9}$/.test(address)) {
        local.set("orvantLastDeviceId", address);
        target = address;
        relay = true;
      } else {
        if (isPublicHostName(address.replace(/^(?:https?|wss?):\/\//i, "").replace(/[/:].*$/, ""), ru_default.publicWeb)) address = firstDiscoveredAddress();
        if (!address) {
          showError(t("useIdTabForInternet"));
          markField("serverAddress");
          return;
        }
        target = address;
        relay = false;
      }
    }
    if (!password && !resumeTokenFor(target, relay) && !state.activeGrantToken) {
      showError(t("enterPassword"));
      markField("password");
      return;
    }
    if (password) state.activeSessionPassword = password;
    startConnection(target, password, fps, scale, relay);
  }
  function getActiveConnectionEndpoint() {
    const publicMode = isPublicWebHostEnv2();
    if (state.isAuthenticated || state.isConnecting || state.ws) {
      if (state.activeIsRelayMode) {
        const id2 = state.activeTargetDevId || digitsOnly(state.activeConnectTarget);
        return { target: id2, isDevIdMode: true, isRelayMode: true };
      }
      const address = state.activeConnectTarget;
      if (publicMode && isPublicHostName(address, ru_default.publicWeb)) return null;
      return address ? { target: address, isDevIdMode: false, isRelayMode: false } : null;
    }
    if (state.activeLoginTab === "lan") {
      const address = ($("serverAddress")?.value ?? "").trim();
      if (/^\d{9}$/.test(address)) return { target: address, isDevIdMode: true, isRelayMode: true };
      if (publicMode && isPublicHostName(address, ru_default.publicWeb)) return null;
      return address ? { target: address, isDevIdMode: false, isRelayMode: false } : null;
    }
    const id = digitsOnly($("deviceIdInput")?.value) || local.get("orvantLastDeviceId", "");
    return isNineDigitId(id) ? { target: id, isDevIdMode: true, isRelayMode: true } : null;
  }
  async function rememberPasswordAfterLogin() {
    if (!$("rememberPassword")?.checked) {
      forgetRememberedPassword();
      return;
    }
    const typed = $("password")?.value || state.activeSessionPassword;
    if (!typed) return;
    try {
      const sealed = await passwordVault()?.seal(typed);
      if (sealed) local.set("orvantPassword", sealed);
    } catch (error) {
      console.warn("[Login] the password could not be sealed", error);
    }
  }
  function forgetRememberedPassword() {
    local.remove("orvantPassword");
  }
  async function rememberedPassword() {
    const stored = local.get("orvantPassword", null);
    if (stored === null) return "";
    const opened = await passwordVault()?.unseal(stored) ?? { unusable: true };
    if (opened.unusable) {
      forgetRememberedPassword();
      return "";
    }
    const password = opened.password ?? opened.legacyPassword;
    if (opened.legacyPassword !== void 0) {
      const sealed = await passwordVault().seal(password).catch(() => null);
      if (sealed) local.set("orvantPassword", sealed);
      else forgetRememberedPassword();
    }
    return password;
  }
  function bindFields() {
    const idField = $("deviceIdInput");
    idField?.addEventListener("input", () => {
      idField.value = formatDeviceIdString(idField.value);
    });
    for (const id of ["deviceIdInput", "serverAddress", "password"]) {
      $(id)?.addEventListener("input", () => {
        $(id).classList.remove("input-error");
        if (!state.isAuthenticated && (state.isConnecting || state.ws)) abortPendingAttempt();
      });
    }
    const eye = $("togglePasswordBtn");
    eye?.addEventListener("click", () => {
      const field = $("password");
      const show = field.type === "password";
      field.type = show ? "text" : "password";
      eye.textContent = show ? "🙈" : "👁️";
      eye.setAttribute("aria-label", show ? t("hidePassword") : t("showPassword"));
      eye.title = show ? t("hidePassword") : t("showPassword");
    });
    const syncRole = () => {
      const viewer2 = !!$("roleViewer")?.checked;
      $("chipRoleControl")?.classList.toggle("active", !viewer2);
      $("chipRoleViewer")?.classList.toggle("active", viewer2);
      $("chipRoleViewer")?.classList.toggle("viewer-active", viewer2);
    };
    $("roleControl")?.addEventListener("change", syncRole);
    $("roleViewer")?.addEventListener("change", syncRole);
    const viewer = local.get("orvantViewOnly", "0") === "1";
    if ($("roleViewer")) $("roleViewer").checked = viewer;
    if ($("roleControl")) $("roleControl").checked = !viewer;
    syncRole();
  }
  function bindLoginForm() {
    bindTabButton("tabBtnId", "id");
    bindTabButton("tabBtnLan", "lan");
    window.switchLoginTab = switchLoginTab;
    $("connectForm")?.addEventListener("submit", handleConnectSubmit);
    bindFields();
    $("noRelayNotice")?.classList.toggle("hidden", serverConfig()?.relayConfigured !== false);
    switchLoginTab(local.get("orvantActiveTab", "id"));
  }
  async function restorePasswordAndAutoConnect() {
    const password = await rememberedPassword().catch(() => "");
    const field = $("password");
    if (password && field && !field.value) {
      field.value = password;
      state.activeSessionPassword = password;
      setTimeout(() => {
        if (state.ws || state.isConnecting || state.isAuthenticated || isPublicWebHostEnv2()) return;
        const endpoint = getActiveConnectionEndpoint();
        if (!endpoint) return;
        const { fps, scale } = selectedQuality();
        logRemote("Automatic connection with the remembered password");
        startConnection(endpoint.target, password, fps, scale, endpoint.isDevIdMode);
      }, AUTO_CONNECT_DELAY_MS);
      return;
    }
    setTimeout(() => {
      const address = $("serverAddress");
      if (address && !address.value.trim()) address.value = window.location.host || `127.0.0.1:${ru_default.defaultHttpsPort}`;
      const idField = $("deviceIdInput");
      if (state.activeLoginTab === "id" && idField && !idField.value.trim()) idField.focus();
      else $("password")?.focus();
    }, FOCUS_DELAY_MS2);
  }

  // web-client/src/lib/keymap.js
  function range(codes, first) {
    return codes.map((code, i) => [code, first + i]);
  }
  var letters = Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`);
  var digits = ["Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"];
  var functionKeys = Array.from({ length: 12 }, (_, i) => `F${i + 1}`);
  var numpadDigits = [
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "Numpad0",
    "NumpadDecimal"
  ];
  var CODE_TO_HID = Object.freeze(Object.fromEntries([
    ...range(letters, 4),
    ...range(digits, 30),
    ...range([
      "Enter",
      "Escape",
      "Backspace",
      "Tab",
      "Space",
      "Minus",
      "Equal",
      "BracketLeft",
      "BracketRight",
      "Backslash"
    ], 40),
    ...range(["Semicolon", "Quote", "Backquote", "Comma", "Period", "Slash", "CapsLock"], 51),
    ...range(functionKeys, 58),
    ...range([
      "PrintScreen",
      "ScrollLock",
      "Pause",
      "Insert",
      "Home",
      "PageUp",
      "Delete",
      "End",
      "PageDown",
      "ArrowRight",
      "ArrowLeft",
      "ArrowDown",
      "ArrowUp"
    ], 70),
    ...range(["NumpadDivide", "NumpadMultiply", "NumpadSubtract", "NumpadAdd", "NumpadEnter"], 84),
    ...range(numpadDigits, 89),
    ["ContextMenu", 101],
    ...range([
      "ControlLeft",
      "ShiftLeft",
      "AltLeft",
      "MetaLeft",
      "ControlRight",
      "ShiftRight",
      "AltRight",
      "MetaRight"
    ], 224),
    ["Fn", 255],
    ["Function", 255],
    ["Globe", 255]
  ]));
  var MODIFIER_USAGES = Object.freeze([224, 225, 226, 227, 228, 229, 230, 231]);
  var KEYBOARD_LOCK_CODES = Object.freeze([
    "ControlLeft",
    "ControlRight",
    "AltLeft",
    "AltRight",
    "MetaLeft",
    "MetaRight",
    "Tab",
    "Escape"
  ]);
  var EDITING_KEYS = Object.freeze({ KeyC: 6, KeyX: 27, KeyA: 4, KeyZ: 29, KeyS: 22, KeyF: 9 });
  var CLIPBOARD_REQUEST_DELAY_MS = 120;
  var PASTE_COOLDOWN_MS = 850;
  var isShift = (code) => code === "ShiftLeft" || code === "ShiftRight";
  var isAlt = (code) => code === "AltLeft" || code === "AltRight";
  var isControl = (code) => code === "ControlLeft" || code === "ControlRight";
  var letterIs = (event, code, letter) => event.code === code || (event.key ?? "").toLowerCase() === letter;
  function isMacClient(platform, userAgent) {
    return /Mac|iPhone|iPad|iPod/.test(`${platform ?? ""} ${userAgent ?? ""}`);
  }
  function languageForCharacter(key) {
    if (typeof key !== "string" || [...key].length !== 1) return null;
    const cp = key.codePointAt(0);
    if (cp >= 1024 && cp <= 1279 || cp === 1281) return "RU";
    if (/^[A-Za-z]$/.test(key)) return "EN";
    return null;
  }
  function keyboardMessage(hidUsage, isDown, modifiers, text, isRepeat) {
    return {
      type: "keyboard",
      hidUsage,
      isDown,
      text,
      modifiers: {
        shift: !!modifiers.shift,
        control: !!modifiers.control,
        option: !!modifiers.option,
        command: !!modifiers.command,
        function: false
      },
      isRepeat: !!isRepeat
    };
  }
  function modifierReleases(usages) {
    return usages.map((usage) => keyboardMessage(usage, false, {}, null, false));
  }
  function isHudHotKey(event) {
    const { ctrlKey: ctrl, altKey: alt, shiftKey: shift } = event;
    return ctrl && alt && letterIs(event, "KeyH", "h") || ctrl && shift && letterIs(event, "KeyD", "d");
  }
  function decideKey(event, ctx) {
    const out = { send: [], preventDefault: true };
    const { ctrlKey: ctrl, altKey: alt, shiftKey: shift, metaKey: meta } = event;
    const code = event.code ?? "";
    const down = event.isDown;
    if (ctrl && alt && !meta && letterIs(event, "KeyT", "t")) {
      if (down) out.toggleTerminalMode = true;
      return out;
    }
    const fnKey = ["Fn", "Globe", "Function"];
    if (fnKey.includes(event.key) || fnKey.includes(code) || event.keyCode === 255 && !code) {
      if (down) out.switchLanguage = true;
      return out;
    }
    if (code === "Space" && (ctrl && !meta && !alt || meta && !ctrl && !alt)) {
      if (down) out.switchLanguage = true;
      return out;
    }
    if (isShift(code) && alt || isAlt(code) && shift) {
      if (down) out.switchLanguage = true;
      out.send.push(...modifierReleases([225, 226, 229, 230]));
      return out;
    }
    if (isShift(code) && ctrl || isControl(code) && shift) {
      if (down) out.switchLanguage = true;
      out.send.push(...modifierReleases([224, 225, 228, 229]));
      return out;
    }
    if ((ctrl || meta) && !alt && letterIs(event, "KeyV", "v")) {
      if (down && !ctx.pasteCooldownActive) out.startPaste = true;
      out.preventDefault = !!ctx.pasteCooldownActive;
      return out;
    }
    if (!ctx.macClient && !ctx.terminalMode && ctrl && !meta && !alt) {
      const editing = Object.entries(EDITING_KEYS).find(([keyCode]) => code === keyCode);
      if (editing) {
        out.send.push(keyboardMessage(editing[1], down, { command: true }, null, event.repeat));
        if (!down && (editing[0] === "KeyC" || editing[0] === "KeyX")) out.clipboardRequest = true;
        return out;
      }
    }
    if (meta && !down && (code === "KeyC" || code === "KeyX")) out.clipboardRequest = true;
    if (down && !ctrl && !meta && !alt) {
      const wanted = languageForCharacter(event.key);
      if (wanted && wanted !== ctx.remoteLanguage) {
        out.setLanguage = wanted;
        out.send.push({ type: "setLanguage", language: wanted });
      }
    }
    const usage = CODE_TO_HID[code];
    if (usage === void 0) {
      out.preventDefault = false;
      return out;
    }
    const latched = ctx.latched ?? {};
    const modifiers = {
      shift: shift || latched.shift,
      control: ctrl || latched.control,
      option: alt || latched.option,
      command: meta || latched.command
    };
    const single = typeof event.key === "string" && [...event.key].length === 1;
    const text = down && single && !modifiers.control && !modifiers.command ? event.key : null;
    out.latched = { shift: !!shift, control: !!ctrl, option: !!alt, command: !!meta };
    out.send.push(keyboardMessage(usage, down, modifiers, text, event.repeat));
    return out;
  }

  // web-client/src/lib/pointer.js
  function moveButton(buttons) {
    if (buttons & 1) return "primary";
    if (buttons & 2) return "secondary";
    if (buttons & 4) return "tertiary";
    return "none";
  }
  function eventButton(button) {
    if (button === 1) return "tertiary";
    if (button === 2) return "secondary";
    return "primary";
  }
  var WHEEL_DELTA_LINE = 1;
  var LINE_FACTOR = 20;
  function scrollMessage(deltaX, deltaY, deltaMode) {
    const factor = deltaMode === WHEEL_DELTA_LINE ? LINE_FACTOR : 1;
    return { type: "scroll", deltaX: -deltaX * factor, deltaY: -deltaY * factor, precise: true };
  }
  function pointerMessage(kind, position, button) {
    return { type: "pointer", kind, x: position.x, y: position.y, button };
  }

  // web-client/src/app/input.js
  var INTERACTIVE_REGIONS = [
    "loginOverlay",
    "debugHud",
    "detailedStats",
    "touchToolbar",
    "statusBar",
    "clipboardModal",
    "serverMenuPopover",
    "iosOpacityFlyout"
  ];
  var INTERACTIVE_SELECTOR = [
    "button",
    "select",
    "input",
    "textarea",
    ".icon-btn",
    ".toolbar-btn",
    ".modifier-btn",
    ".special-btn",
    ".shortcut-btn",
    ".brand-badge",
    ".server-menu-btn",
    ".server-grid-btn",
    ".server-list-item",
    ".server-action-btn",
    ".server-footer-btn",
    ".cb-tab-btn",
    ".cb-primary-btn",
    ".cb-secondary-btn",
    ".cb-dropzone",
    ".ios-vertical-slider",
    ".ios-horizontal-slider",
    ".ios-preset-chip",
    ".ios-chip-btn"
  ].join(",");
  var FIELDS_THAT_KEEP_KEYS = ["serverAddress", "password", "clipboardText", "authRestartUser", "authRestartPassword"];
  var TAP_MAX_MS = { trackpad: 350, direct: 400 };
  var MOVE_THRESHOLD_PX = 8;
  var SAVER_MOVE_GAP_MS = 16;
  var input = {
    virtualPointer: { x: 0.5, y: 0.5 },
    activePointerButton: null,
    activeModifiers: { shift: false, control: false, option: false, command: false },
    touchMode: "direct",
    touch: null,
    // The mouse, pen or finger is over the toolbar: the touch pointer is hidden meanwhile.
    overToolbar: false,
    currentRemoteLanguage: "EN",
    isTerminalMode: false,
    lastSaverMoveAt: 0,
    lastPasteAt: -Infinity,
    pointerSent: 0,
    lastInputEvent: "none",
    lastPosition: { x: 0, y: 0 }
  };
  function isInteractiveTarget(target) {
    if (!(target instanceof Element)) return false;
    if (INTERACTIVE_REGIONS.some((id) => $(id)?.contains(target))) return true;
    return target.closest(INTERACTIVE_SELECTOR) !== null;
  }
  function pictureElement() {
    const videoEl = $("mseVideo");
    if (activeEngine() === "mse" && videoEl && !videoEl.classList.contains("hidden")) return videoEl;
    return $("videoCanvas");
  }
  function positionOf(clientX, clientY) {
    const el = pictureElement();
    return el ? normalisedPosition(clientX, clientY, el.getBoundingClientRect()) : null;
  }
  var POINTER_EVENT_NAMES = { move: "ptrMove", down: "ptrDown", up: "ptrUp" };
  function countInput(name, position) {
    input.pointerSent += 1;
    input.lastInputEvent = name;
    if (position) input.lastPosition = { x: position.x, y: position.y };
  }
  function sendPointer(kind, position, button) {
    if (state.isViewOnly) return;
    sendJson(pointerMessage(kind, position, button));
    countInput(POINTER_EVENT_NAMES[kind] ?? kind, position);
  }
  function inputStats() {
    return { pointerSent: input.pointerSent, lastInputEvent: input.lastInputEvent, touchMode: input.touchMode, ...input.lastPosition };
  }
  function setVirtualPointer(position) {
    input.virtualPointer = { x: position.x, y: position.y };
    updateVirtualCursor();
  }
  function updateVirtualCursor() {
    const cursor = $("virtualCursor");
    const el = pictureElement();
    if (!cursor || !el) return;
    const touchDevice = "ontouchstart" in window || (navigator.maxTouchPoints ?? 0) > 0;
    const show = touchDevice && input.touchMode === "trackpad" && local.get("orvantClientCursor", "true") !== "false" && state.isStreaming;
    if (!show) {
      cursor.classList.add("hidden");
      return;
    }
    const rect = el.getBoundingClientRect();
    cursor.style.left = `${rect.left + input.virtualPointer.x * rect.width}px`;
    cursor.style.top = `${rect.top + input.virtualPointer.y * rect.height}px`;
    cursor.classList.toggle("hidden", input.overToolbar);
  }
  function onPointerMove(event) {
    if (event.pointerType === "touch" || !state.isStreaming) return;
    if (isInteractiveTarget(event.target)) return;
    const position = positionOf(event.clientX, event.clientY);
    if (!position) return;
    event.preventDefault();
    setVirtualPointer(position);
    const button = moveButton(event.buttons);
    if (isBatterySaverEnabled() && button === "none") {
      const now = performance.now();
      if (now - input.lastSaverMoveAt < SAVER_MOVE_GAP_MS) return;
      input.lastSaverMoveAt = now;
    }
    sendPointer("move", position, button);
  }
  function onPointerDown(event) {
    if (event.pointerType === "touch" || !state.isStreaming || state.isViewOnly) return;
    if (isInteractiveTarget(event.target)) return;
    const focused = document.activeElement;
    if (focused && focused !== document.body) focused.blur?.();
    const position = positionOf(event.clientX, event.clientY);
    if (!position) return;
    event.preventDefault();
    setVirtualPointer(position);
    input.activePointerButton = eventButton(event.button);
    sendPointer("down", position, input.activePointerButton);
  }
  function onPointerUp(event) {
    if (event.pointerType === "touch" || !state.isStreaming || state.isViewOnly) return;
    if (isInteractiveTarget(event.target) && !input.activePointerButton) return;
    const position = positionOf(event.clientX, event.clientY);
    const button = input.activePointerButton ?? eventButton(event.button);
    if (!position) {
      if (input.activePointerButton) sendPointer("up", input.virtualPointer, input.activePointerButton);
    } else {
      event.preventDefault();
      setVirtualPointer(position);
      sendPointer("up", position, button);
    }
    input.activePointerButton = null;
  }
  function onWheel(event) {
    if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target)) return;
    if (!positionOf(event.clientX, event.clientY)) return;
    event.preventDefault();
    sendJson(scrollMessage(event.deltaX, event.deltaY, event.deltaMode));
    countInput("wheel");
  }
  function releaseEverything() {
    if (!state.isStreaming) return;
    if (input.activePointerButton) {
      sendPointer("up", input.virtualPointer, input.activePointerButton);
      input.activePointerButton = null;
    }
    for (const usage of MODIFIER_USAGES) sendJson(keyboardMessage(usage, false, {}, null, false));
    input.activeModifiers = { shift: false, control: false, option: false, command: false };
    renderActiveModifiers();
  }
  function touchPoint(touch) {
    return { x: touch.clientX, y: touch.clientY };
  }
  function midpointOf(touches) {
    return { x: (touches[0].clientX + touches[1].clientX) / 2, y: (touches[0].clientY + touches[1].clientY) / 2 };
  }
  function newGesture(point) {
    return { startAt: performance.now(), start: point, last: point, moved: false, dragging: false, twoFinger: null };
  }
  function onTouchStart(event) {
    if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target)) return;
    event.preventDefault();
    if (event.touches.length !== 2 && input.touch) input.touch.twoFinger = null;
    if (event.touches.length === 2 && !input.touch) input.touch = newGesture(midpointOf(event.touches));
    if (event.touches.length !== 1) return;
    const point = touchPoint(event.touches[0]);
    input.touch = newGesture(point);
    if (input.touchMode === "direct") {
      const position = positionOf(point.x, point.y);
      if (!position) return;
      setVirtualPointer(position);
      sendPointer("move", position, "none");
    }
  }
  function onTouchMove(event) {
    if (!state.isStreaming || state.isViewOnly || isInteractiveTarget(event.target) || !input.touch) return;
    event.preventDefault();
    const gesture = input.touch;
    if (event.touches.length === 2) {
      const mid = midpointOf(event.touches);
      if (gesture.twoFinger) {
        sendJson({ type: "scroll", deltaX: 2 * (mid.x - gesture.twoFinger.x), deltaY: 2 * (mid.y - gesture.twoFinger.y), precise: true });
        gesture.moved = true;
      }
      gesture.twoFinger = mid;
      return;
    }
    if (event.touches.length !== 1) return;
    const point = touchPoint(event.touches[0]);
    if (Math.hypot(point.x - gesture.start.x, point.y - gesture.start.y) > MOVE_THRESHOLD_PX) gesture.moved = true;
    if (input.touchMode === "trackpad") {
      const clamp2 = (value) => Math.min(1, Math.max(0, value));
      const x = clamp2(input.virtualPointer.x + 1.5 * (point.x - gesture.last.x) / window.innerWidth);
      const y = clamp2(input.virtualPointer.y + 1.5 * (point.y - gesture.last.y) / window.innerHeight);
      gesture.last = point;
      setVirtualPointer({ x, y });
      sendPointer("move", input.virtualPointer, "none");
      return;
    }
    gesture.last = point;
    const position = positionOf(point.x, point.y);
    if (!position) {
      if (gesture.dragging) {
        sendPointer("up", input.virtualPointer, "primary");
        gesture.dragging = false;
      }
      return;
    }
    setVirtualPointer(position);
    if (gesture.moved && !gesture.dragging) {
      gesture.dragging = true;
      sendPointer("down", position, "primary");
    }
    sendPointer("move", position, gesture.dragging ? "primary" : "none");
  }
  function onTouchEnd(event) {
    if (!state.isStreaming || state.isViewOnly || !input.touch) return;
    if (isInteractiveTarget(event.target)) return;
    event.preventDefault();
    const gesture = input.touch;
    if (event.touches.length > 0) return;
    input.touch = null;
    const quick = !gesture.moved && performance.now() - gesture.startAt < TAP_MAX_MS[input.touchMode];
    if (quick) {
      const at = { ...input.virtualPointer };
      sendPointer("down", at, "primary");
      setTimeout(() => sendPointer("up", at, "primary"), 40);
    } else if (gesture.dragging) {
      sendPointer("up", input.virtualPointer, "primary");
    }
  }
  function keyTargetIsField() {
    const active = document.activeElement;
    return !!active && FIELDS_THAT_KEEP_KEYS.includes(active.id);
  }
  function setTerminalMode(enabled, notify) {
    input.isTerminalMode = enabled;
    local.set("orvantTerminalMode", enabled ? "true" : "false");
    for (const id of ["btnTerminalMode", "topBtnTerminalMode"]) {
      const button = $(id);
      if (!button) continue;
      button.classList.toggle("active-terminal", enabled);
      button.title = enabled ? t("terminalModeOnTitle") : t("terminalModeOffTitle");
    }
    if (notify) showToast(enabled ? t("terminalModeOnToast") : t("terminalModeOffToast"));
  }
  function switchLanguage() {
    sendJson({ type: "switchLanguage" });
  }
  function languageDescription(lang, name) {
    if (lang === "EN") return "English 🇺🇸";
    if (lang === "RU" && ru_default.tag === "ru") return "Русский 🇷🇺";
    return name || lang;
  }
  function updateLanguageUI(lang, name, notifyToast) {
    const code = String(lang ?? "").toUpperCase();
    if (!code) return;
    input.currentRemoteLanguage = code;
    for (const id of ["languageBadge", "btnLangLabel"]) {
      const el = $(id);
      if (el) el.textContent = code;
    }
    if (notifyToast) showToast(t("macInputLanguage", { description: languageDescription(code, name) }));
  }
  function renderActiveModifiers() {
    for (const button of document.querySelectorAll(".modifier-btn[data-key]")) {
      const key = { Meta: "command", Alt: "option", Control: "control", Shift: "shift" }[button.dataset.key];
      button.classList.toggle("active", !!input.activeModifiers[key]);
    }
  }
  function handleKey(event, isDown) {
    const keyEvent = {
      isDown,
      key: event.key,
      code: event.code,
      keyCode: event.keyCode,
      ctrlKey: event.ctrlKey,
      altKey: event.altKey,
      shiftKey: event.shiftKey,
      metaKey: event.metaKey,
      repeat: event.repeat
    };
    if (isHudHotKey(keyEvent)) {
      event.preventDefault();
      if (isDown) window.dispatchEvent(new CustomEvent("orvant:toggle-hud"));
      return;
    }
    if (!state.isStreaming || keyTargetIsField()) return;
    if (state.isViewOnly) return;
    if (navigator.keyboard?.lock) navigator.keyboard.lock(KEYBOARD_LOCK_CODES).catch(() => {
    });
    const decision = decideKey(keyEvent, {
      macClient: isMacClient(navigator.platform, navigator.userAgent),
      terminalMode: input.isTerminalMode,
      latched: input.activeModifiers,
      remoteLanguage: input.currentRemoteLanguage,
      pasteCooldownActive: performance.now() - input.lastPasteAt < PASTE_COOLDOWN_MS
    });
    if (decision.preventDefault) event.preventDefault();
    if (decision.toggleTerminalMode) setTerminalMode(!input.isTerminalMode, true);
    if (decision.switchLanguage) switchLanguage();
    if (decision.startPaste) {
      input.lastPasteAt = performance.now();
      window.dispatchEvent(new CustomEvent("orvant:paste-shortcut"));
    }
    if (decision.setLanguage) updateLanguageUI(decision.setLanguage, "", true);
    if (decision.latched) {
      input.activeModifiers = decision.latched;
      renderActiveModifiers();
    }
    for (const msg of decision.send) sendJson(msg);
    if (decision.clipboardRequest) setTimeout(() => sendJson({ type: "getClipboard" }), CLIPBOARD_REQUEST_DELAY_MS);
  }
  function sendKey(usage, isDown, modifiers) {
    sendJson(keyboardMessage(usage, isDown, modifiers, null, false));
  }
  function chord(modifierUsage, keyUsage, modifiers) {
    sendKey(modifierUsage, true, modifiers);
    setTimeout(() => sendKey(keyUsage, true, modifiers), 20);
    setTimeout(() => {
      sendKey(keyUsage, false, modifiers);
      sendKey(modifierUsage, false, modifiers);
    }, 60);
  }
  function terminalChord(keyUsage) {
    sendKey(224, true, { control: true });
    setTimeout(() => sendKey(keyUsage, true, { control: true }), 20);
    setTimeout(() => {
      sendKey(keyUsage, false, { control: true });
      sendKey(224, false, {});
    }, 60);
  }
  function bindButtons() {
    const terminalKeys = { CtrlC: 6, CtrlZ: 29, CtrlD: 7, CtrlL: 15 };
    for (const [name, usage] of Object.entries(terminalKeys)) {
      for (const id of [`btn${name}`, `topBtn${name}`]) $(id)?.addEventListener("click", () => terminalChord(usage));
    }
    for (const id of ["btnTerminalMode", "topBtnTerminalMode"]) {
      $(id)?.addEventListener("click", () => setTerminalMode(!input.isTerminalMode, true));
    }
    $("btnSpotlight")?.addEventListener("click", () => chord(227, 44, input.activeModifiers));
    $("btnAppSwitch")?.addEventListener("click", () => chord(227, 43, input.activeModifiers));
    $("btnMissionControl")?.addEventListener("click", () => chord(224, 82, input.activeModifiers));
    for (const button of document.querySelectorAll(".special-btn[data-code]")) {
      button.addEventListener("click", () => {
        const usage = CODE_TO_HID[button.dataset.code];
        if (usage === void 0) return;
        sendKey(usage, true, input.activeModifiers);
        setTimeout(() => sendKey(usage, false, input.activeModifiers), 40);
      });
    }
    for (const button of document.querySelectorAll(".modifier-btn[data-key]")) {
      button.addEventListener("click", () => {
        const key = { Meta: "command", Alt: "option", Control: "control", Shift: "shift" }[button.dataset.key];
        const usage = CODE_TO_HID[button.dataset.code];
        input.activeModifiers = { ...input.activeModifiers, [key]: !input.activeModifiers[key] };
        renderActiveModifiers();
        if (usage !== void 0) sendKey(usage, input.activeModifiers[key], input.activeModifiers);
      });
    }
    const hidden = $("hiddenMobileInput");
    $("keyboardToggleBtn")?.addEventListener("click", () => hidden?.focus());
    hidden?.addEventListener("input", () => {
      for (const ch of hidden.value) {
        const usage = CODE_TO_HID[`Key${ch.toUpperCase()}`] ?? 44;
        sendKey(usage, true, input.activeModifiers);
        setTimeout(() => sendKey(usage, false, input.activeModifiers), 20);
      }
      hidden.value = "";
    });
    $("modeToggleBtn")?.addEventListener("click", () => {
      input.touchMode = input.touchMode === "direct" ? "trackpad" : "direct";
      const direct = input.touchMode === "direct";
      if ($("modeIcon")) $("modeIcon").textContent = direct ? "👆" : "🖱️";
      if ($("modeLabel")) $("modeLabel").textContent = direct ? t("touchModeLabel") : t("padModeLabel");
      showToast(direct ? t("directTouchToast") : t("trackpadToast"));
      updateVirtualCursor();
    });
    for (const id of ["languageBadge", "btnSwitchLanguage"]) $(id)?.addEventListener("click", switchLanguage);
  }
  function bindInput() {
    const touchDevice = "ontouchstart" in window || (navigator.maxTouchPoints ?? 0) > 0;
    input.touchMode = touchDevice ? "trackpad" : "direct";
    input.isTerminalMode = local.get("orvantTerminalMode", "false") === "true";
    setTerminalMode(input.isTerminalMode, false);
    const options = { passive: false };
    window.addEventListener("pointermove", onPointerMove, options);
    window.addEventListener("pointerdown", onPointerDown, options);
    window.addEventListener("pointerup", onPointerUp, options);
    window.addEventListener("pointercancel", onPointerUp, options);
    window.addEventListener("contextmenu", (event) => {
      if (!isInteractiveTarget(event.target)) event.preventDefault();
    }, options);
    window.addEventListener("wheel", onWheel, options);
    window.addEventListener("touchstart", onTouchStart, options);
    window.addEventListener("touchmove", onTouchMove, options);
    window.addEventListener("touchend", onTouchEnd, options);
    window.addEventListener("touchcancel", onTouchEnd, options);
    window.addEventListener("keydown", (event) => handleKey(event, true), options);
    window.addEventListener("keyup", (event) => handleKey(event, false), options);
    window.addEventListener("blur", releaseEverything);
    window.addEventListener("resize", updateVirtualCursor);
    window.addEventListener("orvant:layout", updateVirtualCursor);
    const bar2 = $("statusBar");
    for (const [type, over] of [["pointerenter", true], ["pointerleave", false]]) {
      bar2?.addEventListener(type, () => {
        input.overToolbar = over;
        updateVirtualCursor();
      });
    }
    bindButtons();
    registerMessageHandler("inputSourceChanged", (msg) => updateLanguageUI(msg.language, msg.name, true));
    registerMessageHandler("cursorPos", (msg) => {
      const clamp2 = (value) => Math.min(1, Math.max(0, Number(value) || 0));
      setVirtualPointer({ x: clamp2(msg.x), y: clamp2(msg.y) });
    });
  }

  // web-client/src/app/serverMenu.js
  var LANGUAGE_REFRESH_MS = 150;
  var ENGINE_LABELS = { auto: "engineLabelAuto", webcodecs: "engineLabelWebCodecs", mse: "engineLabelMse" };
  var menu = () => $("serverMenuPopover");
  var isOpen = () => !(menu()?.classList.contains("hidden") ?? true);
  function positionServerMenu() {
    const el = menu();
    const button = $("serverMenuBtn");
    if (!el || !button || !isOpen()) return;
    const vertical = $("statusBar")?.classList.contains("vertical") ?? false;
    const { left, top } = serverMenuPlacement(
      button.getBoundingClientRect(),
      el.offsetHeight,
      { width: window.innerWidth, height: window.innerHeight },
      vertical
    );
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
  }
  function updateServerMenuData() {
    renderServerHostLine();
    const subtitle = $("smStatusSubtitle");
    if (subtitle) {
      const status = state.isStreaming && state.isAuthenticated ? t("statusConnected") : $("connectionBadge")?.textContent ?? "";
      subtitle.textContent = `${t("serverSubtitlePrefix")}${status}`;
    }
    const language = $("smBtnLanguage");
    if (language) language.textContent = t("menuLanguage", { code: $("languageBadge")?.textContent ?? "EN" });
    renderMuteControls();
    renderMenuStreamSize();
    renderQualityMenu();
  }
  function openServerMenu() {
    closeOpacityFlyout();
    menu()?.classList.remove("hidden");
    updateServerMenuData();
    positionServerMenu();
  }
  function toggleServerMenu() {
    if (isOpen()) closeServerMenu();
    else openServerMenu();
  }
  async function reconnectFromMenu() {
    const endpoint = getActiveConnectionEndpoint();
    const password = $("password")?.value || state.activeSessionPassword || (endpoint ? await rememberedPassword() : "");
    if (!endpoint || !password && !resumeTokenFor(endpoint.target, endpoint.isRelayMode)) {
      showToast(t("enterAddressAndPassword"));
      showLoginScreen(true);
      return;
    }
    showToast(t("reconnectingToServer"));
    const { fps, scale } = selectedQuality();
    startConnection(endpoint.target, password, fps, scale, endpoint.isDevIdMode);
  }
  function disconnect() {
    state.connectionGeneration += 1;
    clearTimer("open");
    stopReconnecting();
    forgetResumeTokens();
    retireSocket(state.ws);
    resetConnection(false);
    showToast(t("sessionDisconnected"));
  }
  function closingFirst(action) {
    return () => {
      closeServerMenu();
      action();
    };
  }
  function bindServerMenu() {
    $("serverMenuBtn")?.addEventListener("click", toggleServerMenu);
    $("viewOnlyBadge")?.addEventListener("click", toggleServerMenu);
    $("smCloseBtn")?.addEventListener("click", closeServerMenu);
    window.addEventListener("pointerdown", (event) => {
      if (isOpen() && !menu().contains(event.target) && !$("serverMenuBtn")?.contains(event.target) && !$("viewOnlyBadge")?.contains(event.target)) closeServerMenu();
    }, true);
    window.addEventListener("resize", positionServerMenu);
    for (const button of $("smDecoderGroup")?.querySelectorAll("[data-engine]") ?? []) {
      button.addEventListener("click", () => {
        switchDecoderEngine(button.dataset.engine, false);
        showToast(t("videoEngineToast", { label: t(ENGINE_LABELS[button.dataset.engine] ?? ENGINE_LABELS.auto) }));
      });
    }
    $("smBtnKeyframe")?.addEventListener("click", () => {
      requestKeyFrame();
      showToast(t("keyframeRequested"));
    });
    $("smBtnLanguage")?.addEventListener("click", () => {
      switchLanguage();
      setTimeout(updateServerMenuData, LANGUAGE_REFRESH_MS);
    });
    $("smBtnAudio")?.addEventListener("click", () => {
      toggleAudioMute();
      updateServerMenuData();
    });
    $("smBtnClipboard")?.addEventListener("click", closingFirst(() => openClipboardModal()));
    $("smBtnFullscreen")?.addEventListener("click", closingFirst(() => $("fullscreenBtn")?.click()));
    $("smBtnReboot")?.addEventListener("click", closeServerMenu);
    $("smBtnReconnect")?.addEventListener("click", closingFirst(() => {
      reconnectFromMenu().catch((error) => console.warn("[Menu] reconnect failed", error));
    }));
    $("smBtnDisconnect")?.addEventListener("click", closingFirst(disconnect));
  }

  // web-client/src/app/fullscreen.js
  var ORIENTATION_SETTLE_MS = 150;
  var isIPhone = () => isIPhoneLike({
    userAgent: navigator.userAgent,
    platform: navigator.platform,
    maxTouchPoints: navigator.maxTouchPoints ?? 0,
    screenWidth: window.screen.width,
    screenHeight: window.screen.height
  });
  var nativeFullscreenElement = () => document.fullscreenElement ?? document.webkitFullscreenElement ?? null;
  var isPseudo = () => document.body.classList.contains("pseudo-fullscreen");
  var isFullscreen = () => nativeFullscreenElement() !== null || isPseudo();
  function renderFullscreenButton() {
    const button = $("fullscreenBtn");
    if (!button) return;
    const on = isFullscreen();
    button.textContent = on ? "⤦" : "⛶";
    button.title = on ? t("exitFullscreenTitle") : t("fullscreen");
  }
  function setPseudoFullscreen(on) {
    document.body.classList.toggle("pseudo-fullscreen", on);
    if (on) window.scrollTo(0, 1);
    renderFullscreenButton();
    adjustCanvasLayout();
  }
  function leavePseudoFullscreen() {
    if (isPseudo()) setPseudoFullscreen(false);
  }
  function toggleFullscreen() {
    if (isFullscreen()) {
      leavePseudoFullscreen();
      const exit = document.exitFullscreen ?? document.webkitExitFullscreen;
      if (nativeFullscreenElement() && exit) Promise.resolve(exit.call(document)).catch(() => {
      });
      return;
    }
    const root = document.documentElement;
    const request = root.requestFullscreen ?? root.webkitRequestFullscreen;
    if (isIPhone() || !request) {
      setPseudoFullscreen(true);
      return;
    }
    try {
      Promise.resolve(request.call(root)).catch(() => setPseudoFullscreen(true));
    } catch {
      setPseudoFullscreen(true);
    }
  }
  function checkLandscapeFullscreen() {
    const inSession = state.isAuthenticated || state.isConnecting || state.ws !== null;
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    document.body.classList.toggle("ios-landscape-fullscreen", wantsLandscapeFullscreen(isIPhone(), inSession, viewport));
  }
  function bindFullscreen() {
    $("fullscreenBtn")?.addEventListener("click", toggleFullscreen);
    $("btnExitPseudoFullscreen")?.addEventListener("click", leavePseudoFullscreen);
    for (const name of ["fullscreenchange", "webkitfullscreenchange"]) {
      document.addEventListener(name, () => {
        renderFullscreenButton();
        adjustCanvasLayout();
      });
    }
    window.addEventListener("resize", checkLandscapeFullscreen);
    window.addEventListener("orientationchange", () => setTimeout(checkLandscapeFullscreen, ORIENTATION_SETTLE_MS));
    renderFullscreenButton();
  }

  // web-client/src/app/toolbar.js
  var ORIENTATION_KEY = "remoteStatusBarOrientation";
  var POSITION_KEY = "remoteStatusBarPos";
  var OPACITY_KEY = "remoteStatusBarOpacity";
  var DRAG_THRESHOLD_PX = 3;
  var OPACITY_WHEEL_STEP = 4;
  var FLYOUT_WIDTH_PX = 184;
  var KEY = { command: 227, control: 224, q: 20 };
  var toolbar = { drag: null, justDragged: false, opacity: 88 };
  var bar = () => $("statusBar");
  var isVertical = () => bar()?.classList.contains("vertical") ?? false;
  function storedPosition() {
    try {
      const position = JSON.parse(local.get(POSITION_KEY, "null"));
      return position && Number.isFinite(position.x) && Number.isFinite(position.y) ? position : null;
    } catch {
      return null;
    }
  }
  function applyStatusBarPosition() {
    const el = bar();
    if (!el) return;
    if (!isVertical()) {
      for (const property of ["left", "top", "transform"]) el.style[property] = "";
      return;
    }
    const position = storedPosition();
    if (!position) {
      el.style.left = "8px";
      el.style.top = "50%";
      el.style.transform = "translateY(-50%)";
      return;
    }
    const size = { width: el.offsetWidth || 32, height: el.offsetHeight || 260 };
    const { left, top } = toolbarPlacement(position, size, { width: window.innerWidth, height: window.innerHeight });
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.style.transform = "none";
  }
  function setStatusBarOrientation(orientation, notify) {
    const vertical = orientation === "vertical";
    bar()?.classList.toggle("vertical", vertical);
    document.body.classList.toggle("toolbar-vertical", vertical);
    document.body.classList.remove("dock-right");
    const icon = $("orientationIcon");
    if (icon) icon.textContent = vertical ? "⇄" : "⇅";
    const badge = $("brandBadge");
    if (badge) badge.title = t(vertical ? "brandVerticalTitle" : "brandHorizontalTitle");
    local.set(ORIENTATION_KEY, vertical ? "vertical" : "horizontal");
    if (notify) showToast(t(vertical ? "toolbarVerticalToast" : "toolbarHorizontalToast"));
    applyStatusBarPosition();
    adjustCanvasLayout();
  }
  function toggleStatusBarOrientation() {
    setStatusBarOrientation(isVertical() ? "horizontal" : "vertical", true);
  }
  function onToolbarPointerDown(event) {
    if (!isVertical() || event.button !== 0) return;
    const button = event.target.closest?.("button, select, input");
    if (button && !$("brandBadge")?.contains(event.target)) return;
    const rect = bar().getBoundingClientRect();
    toolbar.drag = { startX: event.clientX, startY: event.clientY, dx: event.clientX - rect.left, dy: event.clientY - rect.top, moved: false };
  }
  function onToolbarPointerMove(event) {
    const drag = toolbar.drag;
    if (!drag) return;
    if (!drag.moved && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) <= DRAG_THRESHOLD_PX) return;
    if (!drag.moved) closeServerMenu();
    drag.moved = true;
    const el = bar();
    const size = { width: el.offsetWidth, height: el.offsetHeight };
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    const { left, top } = toolbarPlacement({ x: (event.clientX - drag.dx) / viewport.width, y: (event.clientY - drag.dy) / viewport.height }, size, viewport);
    el.style.left = `${left}px`;
    el.style.top = `${top}px`;
    el.style.transform = "none";
  }
  function onToolbarPointerUp() {
    const drag = toolbar.drag;
    toolbar.drag = null;
    if (!drag?.moved) return;
    const rect = bar().getBoundingClientRect();
    local.set(POSITION_KEY, JSON.stringify({ x: rect.left / window.innerWidth, y: rect.top / window.innerHeight }));
    toolbar.justDragged = true;
    setTimeout(() => {
      toolbar.justDragged = false;
    }, 0);
  }
  function onBrandClick() {
    if (toolbar.justDragged) {
      toolbar.justDragged = false;
      return;
    }
    toggleStatusBarOrientation();
  }
  function onBrandDoubleClick() {
    if (!isVertical()) return;
    local.remove(POSITION_KEY);
    applyStatusBarPosition();
    showToast(t("toolbarResetToast"));
  }
  function setStatusBarOpacity(percent, save = true) {
    const value = clampOpacity(percent);
    toolbar.opacity = value;
    const css = (value / 100).toFixed(2);
    document.documentElement.style.setProperty("--status-bar-opacity", css);
    const el = bar();
    if (el) {
      el.style.setProperty("--status-bar-opacity", css);
      el.style.opacity = css;
    }
    const flyoutValue = $("flyoutOpacityPercent");
    if (flyoutValue) flyoutValue.textContent = `${value}%`;
    const fill = $("iosSliderFill");
    if (fill) fill.style.height = `${value}%`;
    for (const id of ["smOpacityBadge", "smOpacityValue"]) {
      const el2 = $(id);
      if (el2) el2.textContent = `${value}%`;
    }
    const menuFill = $("smOpacityFill");
    if (menuFill) menuFill.style.width = `${value}%`;
    for (const id of ["iosVerticalSlider", "smOpacitySlider"]) $(id)?.setAttribute("aria-valuenow", String(value));
    for (const chip of document.querySelectorAll("[data-opacity]")) {
      chip.classList.toggle("active", Math.abs(Number(chip.dataset.opacity) - value) <= 4);
    }
    if (save) local.set(OPACITY_KEY, String(value));
    return value;
  }
  function positionOpacityFlyout() {
    const flyout = $("iosOpacityFlyout");
    const button = $("btnOpacityToggle")?.getBoundingClientRect();
    if (!flyout || !button || flyout.classList.contains("hidden")) return;
    if (isVertical()) {
      const right = window.innerWidth - button.right > button.left;
      flyout.style.left = `${right ? button.right + 8 : Math.max(8, button.left - FLYOUT_WIDTH_PX - 8)}px`;
      flyout.style.top = `${Math.max(8, button.top - 20)}px`;
    } else {
      flyout.style.left = `${Math.max(8, Math.min(window.innerWidth - FLYOUT_WIDTH_PX - 8, button.left))}px`;
      flyout.style.top = `${button.bottom + 8}px`;
    }
  }
  function toggleOpacityFlyout() {
    const flyout = $("iosOpacityFlyout");
    if (!flyout) return;
    closeServerMenu();
    flyout.classList.toggle("hidden");
    positionOpacityFlyout();
  }
  function bindOpacitySlider(slider, fractionOf) {
    if (!slider) return;
    const follow = (event) => setStatusBarOpacity(opacityAtFraction(fractionOf(event, slider.getBoundingClientRect())));
    slider.addEventListener("pointerdown", (event) => {
      slider.setPointerCapture?.(event.pointerId);
      follow(event);
    });
    slider.addEventListener("pointermove", (event) => {
      if (event.buttons & 1) follow(event);
    });
    slider.addEventListener("wheel", (event) => {
      event.preventDefault();
      setStatusBarOpacity(toolbar.opacity + (event.deltaY < 0 ? OPACITY_WHEEL_STEP : -OPACITY_WHEEL_STEP));
    }, { passive: false });
  }
  function syncChecks(ids, checked) {
    for (const id of ids) {
      const box = $(id);
      if (box) box.checked = checked;
    }
  }
  function setClientCursor(enabled, notify) {
    local.set("orvantClientCursor", enabled ? "true" : "false");
    document.body.classList.toggle("hide-client-cursor", !enabled);
    syncChecks(["smChkClientCursor", "chkClientCursorLogin"], enabled);
    applyCurrentCursorStyle();
    if (notify) showToast(t(enabled ? "clientCursorShown" : "clientCursorHidden"));
  }
  function setServerCursor(enabled, notify) {
    local.set("orvantServerCursor", enabled ? "true" : "false");
    syncChecks(["smChkServerCursor", "chkServerCursorLogin"], enabled);
    sendJson({ type: "setServerCursor", show: enabled });
    if (notify) showToast(t(enabled ? "serverCursorShown" : "serverCursorHidden"));
  }
  function setViewOnly(enabled, syncServer = true) {
    state.isViewOnly = !!enabled;
    local.set("orvantViewOnly", enabled ? "1" : "0");
    syncChecks(["smChkViewOnly", "chkViewOnlyLogin", "roleViewer"], enabled);
    syncChecks(["roleControl"], !enabled);
    $("chipRoleControl")?.classList.toggle("active", !enabled);
    $("chipRoleViewer")?.classList.toggle("active", enabled);
    $("chipRoleViewer")?.classList.toggle("viewer-active", enabled);
    $("smViewOnlyBadge")?.classList.toggle("hidden", !enabled);
    $("viewOnlyBadge")?.classList.toggle("hidden", !enabled);
    applyCurrentCursorStyle();
    if (syncServer && state.isAuthenticated) sendJson({ type: "setViewOnly", enabled: !!enabled });
  }
  function syncAutostartCheckbox(enabled) {
    syncChecks(["smChkAutostart"], !!enabled);
  }
  function wakeDisplay() {
    sendJson({ type: "wake" });
    recoverStalledDecoder("user requested wake");
    showToast(t("wakeSent"));
  }
  function keyboard(usage, isDown) {
    sendJson({ type: "keyboard", hidUsage: usage, isDown, modifiers: { shift: false, control: true, option: false, command: true } });
  }
  function lockMacScreen() {
    keyboard(KEY.command, true);
    keyboard(KEY.control, true);
    setTimeout(() => {
      keyboard(KEY.q, true);
      setTimeout(() => {
        keyboard(KEY.q, false);
        keyboard(KEY.control, false);
        keyboard(KEY.command, false);
      }, 50);
    }, 30);
    showToast(t("screenLocked"));
  }
  function onEscape(event) {
    if (event.key !== "Escape") return;
    leavePseudoFullscreen();
    for (const id of ["authRestartModal", "serverMenuPopover", "clipboardModal"]) {
      const el = $(id);
      if (el && !el.classList.contains("hidden")) {
        el.classList.add("hidden");
        return;
      }
    }
  }
  function bindToolbar() {
    setStatusBarOrientation(local.get(ORIENTATION_KEY, "horizontal"), false);
    setStatusBarOpacity(storedOpacity(local.get(OPACITY_KEY, null)), false);
    setClientCursor(local.get("orvantClientCursor", "true") !== "false", false);
    syncChecks(["smChkServerCursor", "chkServerCursorLogin"], local.get("orvantServerCursor", "false") === "true");
    setViewOnly(local.get("orvantViewOnly", "0") === "1", false);
    bindServerMenu();
    bindFullscreen();
    const brand = $("brandBadge");
    brand?.addEventListener("click", onBrandClick);
    brand?.addEventListener("dblclick", onBrandDoubleClick);
    brand?.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      toggleStatusBarOrientation();
    });
    bar()?.addEventListener("pointerdown", onToolbarPointerDown);
    window.addEventListener("pointermove", onToolbarPointerMove);
    window.addEventListener("pointerup", onToolbarPointerUp);
    window.addEventListener("resize", () => {
      applyStatusBarPosition();
      positionOpacityFlyout();
    });
    window.addEventListener("keydown", onEscape);
    window.addEventListener("pointerdown", (event) => {
      const flyout = $("iosOpacityFlyout");
      if (flyout && !flyout.classList.contains("hidden") && !flyout.contains(event.target) && !$("btnOpacityToggle")?.contains(event.target)) closeOpacityFlyout();
    }, true);
    $("btnOpacityToggle")?.addEventListener("click", toggleOpacityFlyout);
    for (const chip of document.querySelectorAll("[data-opacity]")) {
      chip.addEventListener("click", () => setStatusBarOpacity(Number(chip.dataset.opacity)));
    }
    bindOpacitySlider($("iosVerticalSlider"), (event, rect) => 1 - (event.clientY - rect.top) / rect.height);
    bindOpacitySlider($("smOpacitySlider"), (event, rect) => (event.clientX - rect.left) / rect.width);
    $("smChkClientCursor")?.addEventListener("change", (event) => setClientCursor(event.target.checked, true));
    $("chkClientCursorLogin")?.addEventListener("change", (event) => setClientCursor(event.target.checked, false));
    $("chkServerCursorLogin")?.addEventListener("change", (event) => setServerCursor(event.target.checked, false));
    $("smChkServerCursor")?.addEventListener("change", (event) => setServerCursor(event.target.checked, true));
    $("smChkViewOnly")?.addEventListener("change", (event) => setViewOnly(event.target.checked, true));
    $("smChkAutostart")?.addEventListener("change", (event) => sendJson({ type: "setAutostart", enabled: event.target.checked }));
    $("wakeScreenBtn")?.addEventListener("click", wakeDisplay);
    $("smBtnWake")?.addEventListener("click", wakeDisplay);
    $("smBtnLock")?.addEventListener("click", () => {
      lockMacScreen();
      closeServerMenu();
    });
    registerMessageHandler("viewOnlyChanged", (msg) => {
      setViewOnly(!!msg.enabled, false);
      showToast(state.isViewOnly ? t("viewOnlyEnabled") : t("controlEnabled"));
    });
    registerMessageHandler("autostartChanged", (msg) => {
      syncAutostartCheckbox(msg.enabled);
      const text = t(msg.enabled ? "autostartEnabledToast" : "autostartDisabledToast");
      showToast(typeof msg.error === "string" && msg.error ? t("autostartFailedToast", { state: text, error: msg.error }) : text);
    });
  }

  // web-client/src/app/stats.js
  var HUD_KEY = "remoteDebugHudVisible";
  var TICK_MS = 1e3;
  var stats = {
    lastTickAt: 0,
    hudVisible: false,
    lastLoggedText: ""
  };
  function setText4(id, text) {
    const el = $(id);
    if (el) el.textContent = String(text);
  }
  function snapshot(note) {
    const pipeline2 = pipelineSnapshot();
    const c = pipeline2.counters;
    return {
      ...pipeline2,
      build: BUILD_ID,
      secure: window.isSecureContext,
      submitted: c.submitted,
      innerWidth: window.innerWidth,
      innerHeight: window.innerHeight,
      dpr: window.devicePixelRatio,
      touch: "ontouchstart" in window || (navigator.maxTouchPoints ?? 0) > 0,
      userAgent: navigator.userAgent,
      streamWidth: streamSize().width,
      streamHeight: streamSize().height,
      streamScale: streamSize().scale,
      muted: isAudioMuted(),
      input: inputStats(),
      note
    };
  }
  function updateDebugHud(extra) {
    if (!stats.hudVisible && !state.isStreaming && !extra) return;
    const text = hudText(snapshot(extra));
    if (stats.hudVisible) setText4("debugHudContent", text);
    if (state.isStreaming && state.isAuthenticated) sendJson({ type: "debugReport", report: text });
    if (stats.hudVisible && text !== stats.lastLoggedText) {
      stats.lastLoggedText = text;
      logRemote(text);
    }
  }
  function setHudVisible(visible) {
    stats.hudVisible = !!visible;
    local.set(HUD_KEY, stats.hudVisible ? "true" : "false");
    $("debugHud")?.classList.toggle("hidden", !stats.hudVisible);
    $("toggleHudBtn")?.classList.toggle("active", stats.hudVisible);
    if (stats.hudVisible) updateDebugHud();
  }
  function tick() {
    const now = performance.now();
    const elapsed = now - stats.lastTickAt;
    stats.lastTickAt = now;
    const c = pipelineSnapshot().counters;
    if (!state.isStreaming && !state.isAuthenticated) {
      c.tickFrames = 0;
      c.tickBytes = 0;
      return;
    }
    const fps = framesPerSecond(c.tickFrames, elapsed);
    const mbps = megabitsPerSecond(c.tickBytes, elapsed);
    c.tickFrames = 0;
    c.tickBytes = 0;
    setText4("statsFps", `${fps} FPS`);
    setText4("smFpsVal", fps);
    setText4("statsBitrate", `${mbps} Mbps`);
    setText4("smBitrateVal", `${mbps} Mbps`);
    setText4("statFramesDecoded", c.decoded);
    setText4("statFramesDropped", c.dropped);
    const stream = streamSize();
    if (stream.width) {
      setText4("statStreamSize", `${stream.width}×${stream.height} (${stream.scale}x)`);
      renderMenuStreamSize();
    }
    updateDebugHud();
  }
  function copySessionDiagnostics() {
    const text = $("debugHudContent")?.textContent || stats.lastLoggedText;
    if (!text) {
      showToast(t("noDiagnostics"));
      return;
    }
    navigator.clipboard?.writeText(text).then(() => showToast(t("copiedToDevice")), () => showToast(t("selectAndCopy")));
  }
  function bindStats() {
    onPipelineNote(updateDebugHud);
    stats.lastTickAt = performance.now();
    setInterval(tick, TICK_MS);
    setHudVisible(local.get(HUD_KEY, "false") === "true");
    const toggle = () => setHudVisible(!stats.hudVisible);
    window.addEventListener("orvant:toggle-hud", toggle);
    $("toggleHudBtn")?.addEventListener("click", toggle);
    $("closeHudBtn")?.addEventListener("click", () => setHudVisible(false));
    $("smBtnHud")?.addEventListener("click", toggle);
    $("smBtnStats")?.addEventListener("click", () => {
      $("detailedStats")?.classList.toggle("hidden");
      const stream = streamSize();
      if (stream.width) setText4("statStreamSize", `${stream.width}×${stream.height} (${stream.scale}x)`);
    });
    $("smBtnCopyDiag")?.addEventListener("click", copySessionDiagnostics);
  }

  // web-client/src/app/hostSession.js
  var STREAM_READY_TIMEOUT_MS = 1e4;
  function sendCapabilities(fps, scale) {
    const saver = isBatterySaverEnabled();
    const useScale = saver ? 1 : Number(scale) || 1;
    const useFps = Number(fps) || 0;
    const screenWidth = window.screen?.availWidth || window.screen?.width || 1280;
    const screenHeight = window.screen?.availHeight || window.screen?.height || 800;
    const width = Math.round(Math.max(window.innerWidth || 1280, screenWidth) * useScale);
    const height = Math.round(Math.max(window.innerHeight || 800, screenHeight) * useScale);
    const mse = activeEngine() === "mse";
    let rate;
    if (saver) rate = 30;
    else if (mse) rate = Math.min(useFps || 30, 30);
    else rate = useFps || 60;
    let bitrate;
    if (saver) bitrate = 3e3;
    else if (mse) bitrate = 8e3;
    else bitrate = useScale >= 2 ? 2e4 : 12e3;
    sendJson({
      type: "capabilities",
      width,
      height,
      scaleNumerator: useScale,
      scaleDenominator: 1,
      fps: rate,
      bitrate,
      codec: "h264",
      viewOnly: state.isViewOnly,
      showServerCursor: local.get("orvantServerCursor", "false") === "true"
    });
  }
  function showHostVersion(version, build) {
    const el = $("smServerVersion");
    if (el) el.textContent = `v${version || "1.0"} (${build || BUILD_ID})`;
    const subtitle = $("smStatusSubtitle");
    if (subtitle) subtitle.textContent = `${t("serverSubtitlePrefix")}${t("statusConnected")}`;
  }
  function subnetOf2(address) {
    const match = /^(\d{1,3}\.\d{1,3}\.\d{1,3})\.\d{1,3}/.exec(String(address ?? "").trim());
    return match ? match[1] : "";
  }
  function rememberHost(msg) {
    if (typeof msg.serverUUID === "string") local.set("lastConnectedServerUUID", msg.serverUUID);
    if (typeof msg.serverName === "string") local.set("lastConnectedServerName", msg.serverName);
    if (typeof msg.bonjourHost === "string") local.set("lastConnectedBonjourHost", msg.bonjourHost);
    if (typeof msg.vncPort === "number") local.set("lastConnectedVncPort", msg.vncPort);
    if (typeof msg.vncAvailable === "boolean") local.set("lastConnectedVncAvailable", String(msg.vncAvailable));
    if (Array.isArray(msg.localIPs) && msg.localIPs.length > 0) {
      const ips = msg.localIPs.filter((ip) => typeof ip === "string");
      local.set("serverLocalIPs", JSON.stringify(ips));
      const subnets = [...new Set(ips.filter((ip) => !ip.startsWith("127.")).map(subnetOf2).filter(Boolean))];
      local.set("knownSubnets", JSON.stringify(subnets));
      if (subnets.length > 0) local.set("lastConnectedSubnet", subnets[0]);
    }
    const address = ($("serverAddress")?.value ?? "").trim();
    if (!state.activeIsRelayMode && address) {
      local.set("hasConnectedViaIp", "true");
      local.set("lastConnectedDirectAddress", address);
    }
    const subnet = subnetOf2(address);
    if (subnet && !subnet.startsWith("127.")) local.set("lastConnectedSubnet", subnet);
  }
  function handleAuthSuccess(msg) {
    clearTimer("relayAuth");
    showHostVersion(msg.serverVersion, msg.serverBuildId);
    if (typeof msg.deviceID === "string" && digitsOnly(msg.deviceID).length === 9) {
      state.activeTargetDevId = digitsOnly(msg.deviceID);
      local.set("orvantLastDeviceId", state.activeTargetDevId);
    }
    updateConnectionBadge("online", t("statusConnected"));
    state.isAuthenticated = true;
    updateReconnectBanner(false);
    if (msg.isVnc) showToast(t("vncLoginScreenToast"));
    onAuthenticated();
    updateConnectionBadge("connecting", t("negotiatingScreen"));
    rememberHost(msg);
    updateVncLink();
    rememberPasswordAfterLogin();
    if (typeof msg.reconnectToken === "string" && msg.reconnectToken) {
      state.activeResumeToken = msg.reconnectToken;
      local.set(`orvantResumeToken_${state.activeTargetDevId || "direct"}`, msg.reconnectToken);
    }
    logRemote("Authentication successful");
    const settings2 = currentAttemptSettings();
    sendCapabilities(settings2.targetFps, settings2.targetScale);
    clearTimer("streamReady");
    const generation = state.connectionGeneration;
    state.timers.streamReady = setTimeout(() => {
      if (generation !== state.connectionGeneration || state.isStreaming) return;
      showError(errorMarkup(t("streamTimeoutTitle"), t("streamTimeoutLine1"), t("streamTimeoutLine2")), true);
      setConnectingState(false);
      updateConnectionBadge("offline", t("streamTimeoutBadge"));
    }, STREAM_READY_TIMEOUT_MS);
  }
  function forgetTargetCredentials() {
    forgetResumeTokens();
    forgetRememberedPassword();
  }
  function isLockedText(text) {
    if (ru_default.tag === "ru") return /заблокирован/i.test(text);
    return /locked|blocked/i.test(text);
  }
  function handleAuthFailure(msg) {
    state.isAuthFailure = true;
    updateReconnectBanner(false);
    cancelReconnect();
    forgetTargetCredentials();
    state.activeGrantToken = "";
    const href = window.location.href;
    if (href.includes("ov1_") || href.includes("grant_")) {
      window.history.replaceState(null, "", state.activeTargetDevId ? `/c/${state.activeTargetDevId}` : "/connect");
    }
    const error = typeof msg.error === "string" ? msg.error : "";
    const lan = state.activeLoginTab === "lan";
    let title = lan ? t("authInvalidServerPassword") : t("authPinExpired");
    let body;
    if (!error) body = t("authWrongPasswordBody");
    else if (isLockedText(error)) {
      title = t("authLockedTitle");
      body = escapeHtml(error);
    } else body = escapeHtml(error) + (lan ? t("authLanHint") : t("authPinHint"));
    showError(errorMarkup(title, body), true);
    logRemote(`Authentication failed: ${error || "invalid session password"}`);
    setConnectingState(false);
    updateConnectionBadge("offline", t("authErrorBadge"));
    state.ws?.close();
    const field = $("password");
    if (field) {
      field.value = "";
      field.classList.add("input-error");
      field.focus();
    }
  }
  function handleServerDisconnect(msg) {
    state.isAuthFailure = true;
    state.isServerDisconnected = true;
    cancelReconnect();
    forgetTargetCredentials();
    session.remove(`orvantActive_${state.activeTargetDevId || "direct"}`);
    const socket = state.ws;
    resetConnection(false);
    socket?.close();
    updateConnectionBadge("offline", t("sessionTerminatedBadge"));
    const reason = typeof msg.reason === "string" && msg.reason ? msg.reason : "";
    showError(errorMarkup(t("sessionTerminatedTitle"), reason ? escapeHtml(reason) : t("sessionTerminatedBody")), true);
    showToast(reason || t("sessionTerminatedToast"));
  }
  function handleSessionReady(msg) {
    clearTimer("streamReady");
    showHostVersion(msg.serverVersion, msg.buildId);
    if (typeof msg.fps === "number" && msg.fps > 0) state.sessionFps = msg.fps;
    showLoginScreen(false);
    state.isStreaming = true;
    setConnectingState(false);
    hideError();
    startVideoPipeline(msg);
    updateResolutionDisplays(
      msg.pixelWidth,
      msg.pixelHeight,
      msg.scale,
      msg.hostPixelWidth,
      msg.hostPixelHeight,
      msg.hostLogicalWidth,
      msg.hostLogicalHeight,
      msg.hostScale
    );
    session.set(`orvantActive_${state.activeTargetDevId || "direct"}`, "1");
    updateConnectionBadge("online", t("statusConnected"));
    if (typeof msg.currentLanguage === "string" && msg.currentLanguage) updateLanguageUI(msg.currentLanguage, "", false);
    if (typeof msg.autostart === "boolean") syncAutostartCheckbox(msg.autostart);
    rememberRestartHost(msg);
    sendJson({ type: "setServerCursor", show: local.get("orvantServerCursor", "false") === "true" });
    if (window.location.protocol === "http:" && !window.isSecureContext) {
      setTimeout(() => showToast(t("httpsHintToast", { port: ru_default.defaultHttpsPort })), 3500);
    }
    const w = msg.pixelWidth;
    const h = msg.pixelHeight;
    if (msg.isVnc) showToast(t("vncLoginScreenToast"));
    else {
      const host = msg.hostPixelWidth && msg.hostPixelHeight ? t("connectedStreamHost", { w: msg.hostPixelWidth, h: msg.hostPixelHeight }) : "";
      showToast(t("connectedStream", { w, h }) + host);
    }
    logRemote(`Session ready: stream=${w}x${h} host=${msg.hostPixelWidth || 2940}x${msg.hostPixelHeight || 1912} build=${msg.buildId || BUILD_ID}`);
    state.hostSession = { macUser: msg.macUser, fileVaultActive: msg.fileVaultActive, supportsAuthRestart: msg.supportsAuthRestart };
    if (msg.accessibilityGranted === false) {
      state.lastError = t("accessibilityNotEnabled");
      showAccessibilityBanner(true, t("accessibilityNotEnabled"));
    } else if (msg.accessibilityGranted === true) {
      showAccessibilityBanner(false);
    }
  }
  function handlePermissionAlert(msg) {
    const message = typeof msg.message === "string" && msg.message ? msg.message : "";
    state.lastError = message || t("accessibilityBlocked");
    showAccessibilityBanner(true, message || t("accessibilityBlocked"));
    showToast(`⚠️ ${message || t("accessibilityRequired")}`);
  }
  function bindHostSession() {
    registerMessageHandler("authResult", (msg) => msg.success === true ? handleAuthSuccess(msg) : handleAuthFailure(msg));
    registerMessageHandler("server_disconnect", handleServerDisconnect);
    registerMessageHandler("sessionReady", handleSessionReady);
    registerMessageHandler("permissionAlert", handlePermissionAlert);
    registerMessageHandler("error", showHostError);
  }

  // web-client/src/lib/links.js
  var ONE_CLICK_KEYSTREAM_LABEL = "orvant-one-click-token-keystream-v1.0";
  var ONE_CLICK_PREFIX = "ov1_";
  var GRANT_PREFIX = "grant_";
  var ONE_CLICK_IV_LENGTH = 4;
  function fromBase64Url(text) {
    const standard = String(text).replace(/-/g, "+").replace(/_/g, "/");
    return fromBase64(standard + "=".repeat((4 - standard.length % 4) % 4));
  }
  function decodeUtf8(bytes) {
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
      return String.fromCharCode(...bytes);
    }
  }
  async function applyOneClickKeystream(webCrypto, iv, bytes) {
    const seed = new Uint8Array(iv.length + ONE_CLICK_KEYSTREAM_LABEL.length);
    seed.set(iv);
    seed.set(utf8(ONE_CLICK_KEYSTREAM_LABEL), iv.length);
    const key = new Uint8Array(await webCrypto.subtle.digest("SHA-256", seed));
    return bytes.map((byte, i) => byte ^ key[i % key.length]);
  }
  function decodeSessionGrant(token) {
    if (typeof token !== "string" || !token.startsWith(GRANT_PREFIX)) return null;
    try {
      const payload = JSON.parse(decodeUtf8(fromBase64Url(token.slice(GRANT_PREFIX.length).split(".")[0])));
      if (!payload || typeof payload !== "object" || payload.id === void 0 || payload.id === null) return null;
      return {
        grantToken: token,
        id: digitsOnly(payload.id),
        exp: Number.isInteger(payload.exp) ? payload.exp : null,
        gid: typeof payload.gid === "string" ? payload.gid : null,
        single: payload.single !== false
      };
    } catch {
      return null;
    }
  }
  function percentDecodedOrRaw(value) {
    try {
      return decodeURIComponent(value);
    } catch {
      return value;
    }
  }
  async function decodeConnectionToken(webCrypto, token) {
    try {
      const text = String(token ?? "").trim();
      if (!text.startsWith(ONE_CLICK_PREFIX)) return null;
      const bytes = fromBase64Url(text.slice(ONE_CLICK_PREFIX.length));
      if (bytes.length <= ONE_CLICK_IV_LENGTH) return null;
      const query = new TextDecoder("utf-8", { fatal: true }).decode(await applyOneClickKeystream(webCrypto, bytes.subarray(0, ONE_CLICK_IV_LENGTH), bytes.subarray(ONE_CLICK_IV_LENGTH)));
      const found = {};
      for (const rawPiece of query.split("&")) {
        const piece = rawPiece.replace(/^=+/, "");
        const equals = piece.indexOf("=");
        if (equals <= 0 || equals === piece.length - 1) continue;
        found[piece.slice(0, equals)] = piece.slice(equals + 1);
      }
      const id = found.id === void 0 ? "" : percentDecodedOrRaw(found.id).replace(/\s/g, "");
      if (!id) return null;
      const ts = found.ts === void 0 ? NaN : Number(found.ts);
      return {
        id,
        pwd: found.pwd === void 0 ? null : percentDecodedOrRaw(found.pwd),
        ts: Number.isFinite(ts) ? Math.trunc(ts) : null
      };
    } catch {
      return null;
    }
  }
  function firstParam(params, names) {
    for (const name of names) {
      const value = params.get(name);
      if (value) return value;
    }
    return "";
  }
  var startsLikeToken = (text) => text.startsWith(ONE_CLICK_PREFIX) || text.startsWith(GRANT_PREFIX);
  async function readLinkParameters(webCrypto, address, nowSeconds) {
    const query = new URLSearchParams(address.search ?? "");
    const fragmentText = String(address.hash ?? "").replace(/^#/, "");
    const fragment = new URLSearchParams(fragmentText);
    const pathSegment = /\/c\/([^/?#]+)/.exec(address.pathname ?? "")?.[1] ?? "";
    let token = firstParam(query, ["token", "t", "c", "grant"]);
    if (!token && startsLikeToken(pathSegment)) token = pathSegment;
    if (!token && startsLikeToken(fragmentText)) token = fragmentText;
    if (!token) token = firstParam(fragment, ["token", "t", "grant"]);
    const result = { deviceId: "", password: "", connect: false, grantToken: "", grantExpired: false, legacyToken: false, tab: "" };
    const grant = decodeSessionGrant(token);
    if (grant && grant.id) {
      result.deviceId = grant.id;
      if (grant.exp !== null && grant.exp < nowSeconds) {
        result.grantExpired = true;
      } else {
        result.grantToken = grant.grantToken;
        result.connect = true;
      }
    } else {
      const oneClick = webCrypto?.subtle ? await decodeConnectionToken(webCrypto, token) : null;
      if (oneClick) {
        result.deviceId = digitsOnly(oneClick.id);
        result.legacyToken = true;
        if (oneClick.pwd) {
          result.password = oneClick.pwd;
          result.connect = true;
        }
      }
    }
    if (!result.deviceId) {
      const fragmentPlain = percentDecodedOrRaw(fragmentText);
      const fragmentDigits = digitsOnly(fragmentPlain);
      const fromPath = startsLikeToken(pathSegment) ? "" : digitsOnly(percentDecodedOrRaw(pathSegment));
      result.deviceId = digitsOnly(firstParam(query, ["id", "dev", "dev_id", "code"])) || digitsOnly(firstParam(fragment, ["id", "dev"])) || fromPath || (fragmentDigits.length === 9 && /^[\d\s]+$/.test(fragmentPlain) ? fragmentDigits : "");
    }
    if (!result.password) result.password = firstParam(fragment, ["pwd", "password"]);
    if (!result.connect) {
      result.connect = query.get("autostart") === "1" || query.get("connect") === "1" || fragment.get("connect") === "1" || !!result.deviceId && !!result.password;
    }
    const tab = query.get("tab") || fragment.get("tab") || "";
    if (tab === "id" || tab === "lan") result.tab = tab;
    return result;
  }
  function isLocalPageHost(hostname, hasServerConfig) {
    if (hasServerConfig) return true;
    const host = String(hostname ?? "").toLowerCase();
    if (host === "localhost" || host === "127.0.0.1" || host.endsWith(".local")) return true;
    const octets = /^(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}$/.exec(host);
    if (!octets) return false;
    const [a, b] = [Number(octets[1]), Number(octets[2])];
    return a === 192 && b === 168 || a === 10 || a === 172 && b >= 16 && b <= 31;
  }
  function initialLoginTab({ link, publicWebMode, hasConnectedViaIp, localPage, stored }) {
    if (/^\d{9}$/.test(link.deviceId) || publicWebMode) return "id";
    if (!hasConnectedViaIp && !localPage) return "id";
    if (link.tab) return link.tab;
    if (localPage) return stored === "id" || stored === "lan" ? stored : "lan";
    return "id";
  }

  // web-client/src/app/links.js
  var SUBMIT_DELAY_MS = 300;
  var FOCUS_DELAY_MS3 = 200;
  async function initUrlParamsAndAutoconnect() {
    const link = await readLinkParameters(window.crypto, window.location, Math.floor(Date.now() / 1e3));
    if (link.grantExpired) showError(t("grantExpired"));
    else if (link.grantToken) {
      state.activeGrantToken = link.grantToken;
      showToast(t("grantLinkToast", { id: link.deviceId }));
    } else if (link.legacyToken) showToast(t("legacyLinkToast"));
    const publicWebMode = isPublicWebHostEnv2();
    const tab = initialLoginTab({
      link,
      publicWebMode,
      hasConnectedViaIp: local.get("hasConnectedViaIp", "") === "true",
      localPage: isLocalPageHost(window.location.hostname, !!serverConfig()),
      stored: local.get("orvantActiveTab", "")
    });
    switchLoginTab(tab);
    const idField = $("deviceIdInput");
    if (/^\d{9}$/.test(link.deviceId)) {
      if (idField) idField.value = formatDeviceIdString(link.deviceId);
      local.set("orvantLastDeviceId", link.deviceId);
    }
    if (idField && !idField.value.trim()) idField.value = formatDeviceIdString(local.get("orvantLastDeviceId", ""));
    const address = $("serverAddress");
    if (address && !address.value.trim()) address.value = window.location.host;
    if (link.password) {
      const field = $("password");
      if (field) field.value = link.password;
      state.activeSessionPassword = link.password;
    }
    if (link.deviceId && (link.password || link.grantToken) && link.connect) {
      showToast(t("oneClickConnectToast"));
      setTimeout(handleConnectSubmit, SUBMIT_DELAY_MS);
    } else if (link.deviceId && local.get(`orvantResumeToken_${link.deviceId}`, "") && (link.connect || session.get(`orvantActive_${link.deviceId}`, "") === "1")) {
      showToast(t("restoringSessionToast", { id: link.deviceId }));
      setTimeout(handleConnectSubmit, SUBMIT_DELAY_MS);
    } else if (link.deviceId) {
      setTimeout(() => $("password")?.focus(), FOCUS_DELAY_MS3);
    }
  }

  // web-client/src/app/main.js
  function isAbort(reason) {
    if (!reason) return true;
    if (reason.name === "AbortError") return true;
    const text = `${reason.message ?? ""} ${typeof reason === "string" ? reason : ""}`;
    return /aborted|AbortError|operation was aborted/.test(text);
  }
  function installErrorHandlers() {
    window.addEventListener("error", (event) => {
      const message = event.message ?? "";
      if (/ResizeObserver|Script error/.test(message)) return;
      const text = `JS Error: ${message} at ${event.filename ?? ""}:${event.lineno ?? ""}`;
      showGlobalError(text);
      logRemote(text);
    });
    window.addEventListener("unhandledrejection", (event) => {
      if (isAbort(event.reason)) return;
      const text = `Unhandled Promise Rejection: ${event.reason?.message ?? event.reason}`;
      showGlobalError(text);
      logRemote(text);
    });
  }
  function showVersions() {
    for (const id of ["clientVersionTag", "clientHeaderVersion", "brandVersionTag", "smServerVersion"]) {
      const el = $(id);
      if (el) el.textContent = VERSION_TEXT;
    }
    document.title = `${t("documentTitlePrefix")}${VERSION_TEXT}`;
  }
  function hidePublicWebModeElements() {
    for (const id of ["loginTabs", "groupServerAddress", "discoveredServersBox"]) $(id)?.classList.add("hidden");
  }
  function start() {
    showVersions();
    installErrorHandlers();
    createCanvasContext();
    bindQuality();
    bindLoginForm();
    if (isPublicWebHostEnv2()) hidePublicWebModeElements();
    state.isViewOnly = local.get("orvantViewOnly", "0") === "1";
    bindInput();
    bindAudio();
    bindToolbar();
    bindHostCursor();
    bindStats();
    bindClipboard();
    bindReconnect({ startConnection, abortPendingAttempt });
    bindHostSession();
    const address = $("serverAddress");
    if (address && !address.value.trim()) address.value = window.location.host || `127.0.0.1:${ru_default.defaultHttpsPort}`;
    bindDiscovery();
    logRemote(`Web client initialized on: ${loggablePageUrl()} (build ${BUILD_ID})`);
    restorePasswordAndAutoConnect();
    chooseEngines();
    bindLayout();
    startVideoWatchdogs();
    initUrlParamsAndAutoconnect().catch((error) => logRemote(`[Links] the page address could not be read: ${error?.message ?? error}`));
    window.__APP_JS_LOADED__ = true;
  }
  start();
})();
