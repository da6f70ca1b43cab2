/*
 * kq_jsgraphics.js - the drawing script of the HTML pages the conversion
 * engine writes. A page's vector graphics arrive as calls on one object:
 *
 *   var jg = new jsGraphics();
 *   jg.setColor("#rrggbb"); jg.setStroke(width);
 *   jg.fillRect(x, y, w, h); jg.drawLine(x1, y1, x2, y2);
 *   jg.fillPolygon(xs, ys); jg.paint();
 *
 * Coordinates are CSS pixels from the top-left corner of the element that
 * holds the script calling paint() (the page block), or of a target given to
 * the constructor. paint() draws everything collected since the last paint
 * onto a canvas behind the page's text; a browser without canvas gets the
 * rectangles and lines as positioned elements instead (polygons then show as
 * their bounding boxes).
 */
(function (global) {
  "use strict";

  function toNumber(v) {
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  function isColour(c) {
    return typeof c === "string" && /^#[0-9a-fA-F]{6}$/.test(c);
  }

  function jsGraphics(target) {
    this.target = target || null;
    this.colour = "#000000";
    this.stroke = 1;
    this.shapes = [];
  }

  jsGraphics.prototype.setColor = function (c) {
    if (isColour(c)) {
      this.colour = c;
    }
  };

  jsGraphics.prototype.setStroke = function (w) {
    var n = toNumber(w);
    this.stroke = n > 0 ? n : 1;
  };

  jsGraphics.prototype.fillRect = function (x, y, w, h) {
    this.shapes.push({kind: "rect", colour: this.colour,
                      x: toNumber(x), y: toNumber(y), w: toNumber(w), h: toNumber(h)});
  };

  jsGraphics.prototype.drawLine = function (x1, y1, x2, y2) {
    this.shapes.push({kind: "line", colour: this.colour, stroke: this.stroke,
                      x1: toNumber(x1), y1: toNumber(y1), x2: toNumber(x2), y2: toNumber(y2)});
  };

  jsGraphics.prototype.fillPolygon = function (xs, ys) {
    var n = Math.min(xs ? xs.length : 0, ys ? ys.length : 0);
    var px = [], py = [];
    for (var i = 0; i < n; i++) {
      px.push(toNumber(xs[i]));
      py.push(toNumber(ys[i]));
    }
    if (n > 0) {
      this.shapes.push({kind: "polygon", colour: this.colour, xs: px, ys: py});
    }
  };

  // The element the drawing belongs to: the constructor's target, else the
  // parent of the script that is running now, else the body.
  function currentTarget(self) {
    if (self.target) {
      return self.target;
    }
    var script = document.currentScript;
    if (script && script.parentNode) {
      return script.parentNode;
    }
    return document.body || document.documentElement;
  }

  function sizeOf(element) {
    var w = element.offsetWidth || parseInt(element.style.width, 10) || 0;
    var h = element.offsetHeight || parseInt(element.style.height, 10) || 0;
    return {w: w, h: h};
  }

  // One canvas per target, put before the running script so that the text
  // written after it lies on top.
  function canvasFor(target) {
    var canvas = target.kqCanvas;
    if (canvas) {
      return canvas;
    }
    canvas = document.createElement("canvas");
    if (!canvas.getContext || !canvas.getContext("2d")) {
      return null;
    }
    var size = sizeOf(target);
    canvas.width = Math.max(1, size.w);
    canvas.height = Math.max(1, size.h);
    canvas.style.position = "absolute";
    canvas.style.left = "0px";
    canvas.style.top = "0px";
    canvas.style.pointerEvents = "none";
    var script = document.currentScript;
    if (script && script.parentNode === target) {
      target.insertBefore(canvas, script);
    } else {
      target.insertBefore(canvas, target.firstChild);
    }
    target.kqCanvas = canvas;
    return canvas;
  }

  function paintOnCanvas(context, shape) {
    context.fillStyle = shape.colour;
    context.strokeStyle = shape.colour;
    if (shape.kind === "rect") {
      context.fillRect(shape.x, shape.y, shape.w, shape.h);
    } else if (shape.kind === "line") {
      context.lineWidth = shape.stroke;
      context.beginPath();
      context.moveTo(shape.x1, shape.y1);
      context.lineTo(shape.x2, shape.y2);
      context.stroke();
    } else {
      context.beginPath();
      context.moveTo(shape.xs[0], shape.ys[0]);
      for (var i = 1; i < shape.xs.length; i++) {
        context.lineTo(shape.xs[i], shape.ys[i]);
      }
      context.closePath();
      context.fill();
    }
  }

  function box(target, colour, x, y, w, h) {
    var div = document.createElement("div");
    div.style.position = "absolute";
    div.style.overflow = "hidden";
    div.style.left = x + "px";
    div.style.top = y + "px";
    div.style.width = Math.max(1, w) + "px";
    div.style.height = Math.max(1, h) + "px";
    div.style.backgroundColor = colour;
    target.appendChild(div);
  }

  function paintAsElements(target, shape) {
    if (shape.kind === "rect") {
      box(target, shape.colour, shape.x, shape.y, shape.w, shape.h);
    } else if (shape.kind === "line") {
      // Lines as thin boxes: exact for the horizontal and vertical ones.
      var half = shape.stroke / 2;
      box(target, shape.colour, Math.min(shape.x1, shape.x2) - half, Math.min(shape.y1, shape.y2) - half,
          Math.abs(shape.x2 - shape.x1) + shape.stroke, Math.abs(shape.y2 - shape.y1) + shape.stroke);
    } else {
      var left = Math.min.apply(null, shape.xs), right = Math.max.apply(null, shape.xs);
      var top = Math.min.apply(null, shape.ys), bottom = Math.max.apply(null, shape.ys);
      box(target, shape.colour, left, top, right - left, bottom - top);
    }
  }

  jsGraphics.prototype.paint = function () {
    var shapes = this.shapes;
    this.shapes = [];
    if (shapes.length === 0) {
      return;
    }
    var target = currentTarget(this);
    var canvas = canvasFor(target);
    var context = canvas ? canvas.getContext("2d") : null;
    for (var i = 0; i < shapes.length; i++) {
      if (context) {
        paintOnCanvas(context, shapes[i]);
      } else {
        paintAsElements(target, shapes[i]);
      }
    }
  };

  jsGraphics.prototype.clear = function () {
    this.shapes = [];
  };

  global.jsGraphics = jsGraphics;
})(this);
