import QtQuick

// The window's symbols, drawn by us on a 24-unit grid and scaled to `size`, in one colour. A name it does
// not know draws a small dot, so a missing drawing shows without breaking the layout.
Canvas {
    id: icon

    property string name
    property color color: "black"
    property real size: 13

    implicitWidth: size
    implicitHeight: size
    width: implicitWidth
    height: implicitHeight
    renderTarget: Canvas.Image

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const c = getContext("2d")
        c.reset()
        c.scale(width / 24, height / 24)
        c.strokeStyle = icon.color
        c.fillStyle = icon.color
        c.lineWidth = 2
        c.lineCap = "round"
        c.lineJoin = "round"
        const draw = drawings[name] || drawings.dot
        draw(c)
    }

    function roundedRect(c, x, y, w, h, r) {
        c.beginPath()
        c.moveTo(x + r, y)
        c.arcTo(x + w, y, x + w, y + h, r)
        c.arcTo(x + w, y + h, x, y + h, r)
        c.arcTo(x, y + h, x, y, r)
        c.arcTo(x, y, x + w, y, r)
        c.closePath()
    }
    function circle(c, x, y, r) {
        c.beginPath()
        c.arc(x, y, r, 0, 2 * Math.PI)
    }
    function line(c, points) {
        c.beginPath()
        c.moveTo(points[0], points[1])
        for (let i = 2; i < points.length; i += 2)
            c.lineTo(points[i], points[i + 1])
    }
    function shield(c) {
        line(c, [12, 2, 20, 5, 20, 11])
        c.bezierCurveTo(20, 16.5, 16.5, 20.5, 12, 22)
        c.bezierCurveTo(7.5, 20.5, 4, 16.5, 4, 11)
        c.lineTo(4, 5)
        c.closePath()
    }
    function gear(c, x, y, outer, inner, teeth) {
        c.beginPath()
        for (let i = 0; i < teeth * 2; ++i) {
            const a = i * Math.PI / teeth
            const r = i % 2 === 0 ? outer : inner
            c.lineTo(x + r * Math.cos(a), y + r * Math.sin(a))
        }
        c.closePath()
        c.stroke()
        circle(c, x, y, inner * 0.45)
        c.stroke()
    }
    function arrowHead(c, x, y, angle) {
        const s = 4.5
        line(c, [x + s * Math.cos(angle + 2.5), y + s * Math.sin(angle + 2.5), x, y,
                 x + s * Math.cos(angle - 2.5), y + s * Math.sin(angle - 2.5)])
        c.stroke()
    }

    readonly property var drawings: ({
        "dot": function (c) { circle(c, 12, 12, 3); c.fill() },
        "globe": function (c) {
            circle(c, 12, 12, 9); c.stroke()
            c.beginPath(); c.ellipse(8, 3, 8, 18); c.stroke()
            line(c, [3, 12, 21, 12]); c.stroke()
            line(c, [5, 7.5, 19, 7.5]); c.stroke()
            line(c, [5, 16.5, 19, 16.5]); c.stroke()
        },
        "display.2": function (c) {
            roundedRect(c, 2, 5, 14, 10, 1.5); c.stroke()
            roundedRect(c, 9, 9, 13, 9, 1.5); c.stroke()
            line(c, [12, 22, 19, 22]); c.stroke()
            line(c, [15.5, 18, 15.5, 22]); c.stroke()
        },
        "point.3.connected.trianglepath.dotted": function (c) {
            c.setLineDash ? c.setLineDash([1.5, 2.5]) : null
            line(c, [12, 5, 5, 18, 19, 18]); c.closePath(); c.stroke()
            c.setLineDash ? c.setLineDash([]) : null
            circle(c, 12, 5, 3); c.fill()
            circle(c, 5, 18, 3); c.fill()
            circle(c, 19, 18, 3); c.fill()
        },
        "lock.shield": function (c) {
            shield(c); c.stroke()
            roundedRect(c, 8.5, 11, 7, 6, 1); c.fill()
            c.beginPath(); c.arc(12, 11, 2.3, Math.PI, 0); c.lineWidth = 1.6; c.stroke()
        },
        "lock.shield.fill": function (c) {
            shield(c); c.fill()
            c.fillStyle = "white"; c.strokeStyle = "white"
            roundedRect(c, 8.5, 11, 7, 6, 1); c.fill()
            c.beginPath(); c.arc(12, 11, 2.3, Math.PI, 0); c.lineWidth = 1.6; c.stroke()
        },
        "gearshape.2": function (c) {
            c.lineWidth = 1.6
            gear(c, 9, 10, 7, 5.2, 8)
            gear(c, 18, 18, 4.5, 3.3, 6)
        },
        "server.rack": function (c) {
            roundedRect(c, 3, 3, 18, 5, 1.5); c.stroke()
            roundedRect(c, 3, 9.5, 18, 5, 1.5); c.stroke()
            roundedRect(c, 3, 16, 18, 5, 1.5); c.stroke()
            circle(c, 7, 5.5, 1); c.fill()
            circle(c, 7, 12, 1); c.fill()
            circle(c, 7, 18.5, 1); c.fill()
        },
        "doc.on.doc": function (c) {
            roundedRect(c, 8, 7, 12, 15, 2); c.stroke()
            line(c, [5, 17, 4, 17, 4, 4, 4, 2, 15, 2, 15, 4]); c.stroke()
        },
        "envelope.fill": function (c) {
            roundedRect(c, 2, 5, 20, 14, 2); c.fill()
            c.strokeStyle = "white"; c.lineWidth = 1.5
            line(c, [3, 6.5, 12, 13, 21, 6.5]); c.stroke()
        },
        "checkmark": function (c) {
            c.lineWidth = 3
            line(c, [4, 12.5, 9.5, 18, 20, 6]); c.stroke()
        },
        "checkmark.circle.fill": function (c) {
            circle(c, 12, 12, 10); c.fill()
            c.strokeStyle = "white"; c.lineWidth = 2.5
            line(c, [7, 12.5, 10.5, 16, 17, 8.5]); c.stroke()
        },
        "speedometer": function (c) {
            c.beginPath(); c.arc(12, 14, 9, Math.PI * 0.85, Math.PI * 2.15); c.stroke()
            line(c, [12, 14, 16.5, 8.5]); c.stroke()
            circle(c, 12, 14, 1.8); c.fill()
        },
        "arrow.up.right": function (c) {
            line(c, [5, 19, 19, 5]); c.stroke()
            line(c, [9, 5, 19, 5, 19, 15]); c.stroke()
        },
        "arrow.triangle.2.circlepath": function (c) {
            c.beginPath(); c.arc(12, 12, 8, Math.PI * 1.1, Math.PI * 1.9); c.stroke()
            arrowHead(c, 12 + 8 * Math.cos(Math.PI * 1.9), 12 + 8 * Math.sin(Math.PI * 1.9), Math.PI * 0.4)
            c.beginPath(); c.arc(12, 12, 8, Math.PI * 0.1, Math.PI * 0.9); c.stroke()
            arrowHead(c, 12 + 8 * Math.cos(Math.PI * 0.9), 12 + 8 * Math.sin(Math.PI * 0.9), Math.PI * 1.4)
        },
        "cpu": function (c) {
            roundedRect(c, 5, 5, 14, 14, 2); c.stroke()
            roundedRect(c, 9, 9, 6, 6, 1); c.fill()
            for (const p of [9, 12, 15]) {
                line(c, [p, 2, p, 5]); c.stroke()
                line(c, [p, 19, p, 22]); c.stroke()
                line(c, [2, p, 5, p]); c.stroke()
                line(c, [19, p, 22, p]); c.stroke()
            }
        },
        "play.fill": function (c) {
            line(c, [6, 3, 20, 12, 6, 21]); c.closePath(); c.fill()
        },
        "xmark.octagon.fill": function (c) {
            c.beginPath()
            for (let i = 0; i < 8; ++i) {
                const a = Math.PI / 8 + i * Math.PI / 4
                c.lineTo(12 + 10.5 * Math.cos(a), 12 + 10.5 * Math.sin(a))
            }
            c.closePath(); c.fill()
            c.strokeStyle = "black"; c.globalCompositeOperation = "destination-out"; c.lineWidth = 2.5
            line(c, [8.5, 8.5, 15.5, 15.5]); c.stroke()
            line(c, [15.5, 8.5, 8.5, 15.5]); c.stroke()
        },
        "arrow.clockwise": function (c) {
            c.beginPath(); c.arc(12, 12, 8, -Math.PI * 0.35, Math.PI * 1.45); c.stroke()
            arrowHead(c, 12 + 8 * Math.cos(-Math.PI * 0.35), 12 + 8 * Math.sin(-Math.PI * 0.35), -Math.PI * 0.85)
        },
        "arrow.up.right.square": function (c) {
            roundedRect(c, 3, 3, 18, 18, 3); c.stroke()
            line(c, [8.5, 15.5, 15.5, 8.5]); c.stroke()
            line(c, [10, 8.5, 15.5, 8.5, 15.5, 14]); c.stroke()
        },
        "link": function (c) {
            c.save(); c.translate(12, 12); c.rotate(-Math.PI / 4)
            roundedRect(c, -10, -3.5, 11, 7, 3.5); c.stroke()
            roundedRect(c, -1, -3.5, 11, 7, 3.5); c.stroke()
            c.restore()
        }
    })
}
