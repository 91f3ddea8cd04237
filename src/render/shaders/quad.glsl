// ps_2_0
// BiQuad (scaling mode 5): 3 x 3 texels at offsets {-1.5, -0.5, +0.5} x {-1.5, -0.5, +0.5}.
// t0..t7 are the offsets (-1.5,-1.5) (-0.5,-1.5) (+0.5,-1.5) (-1.5,-0.5) (-0.5,-0.5) (+0.5,-0.5)
// (-1.5,+0.5) (-0.5,+0.5); the ninth is t2 + c1 (c1 = (0, 2 / H)). c0 = (W, H); the weights of
// the three columns (rows) are f^2 c2 + f c3 + c4 with c2 = (1, -1, 0), c3 = (-1, 0, 1),
// c4 = (0, 1, 0): (f^2 - f, 1 - f^2, f), f = frac(t4 * (W, H)).
void main() {
  vec2 f = fract(t4.xy * c[0].xy);
  vec3 wx = f.x * f.x * c[2].xyz + f.x * c[3].xyz + c[4].xyz;
  vec3 wy = f.y * f.y * c[2].xyz + f.y * c[3].xyz + c[4].xyz;
  vec4 top = wx.x * texture(s0, t0.xy) + wx.y * texture(s0, t1.xy) + wx.z * texture(s0, t2.xy);
  vec4 middle = wx.x * texture(s0, t3.xy) + wx.y * texture(s0, t4.xy) + wx.z * texture(s0, t5.xy);
  vec4 bottom = wx.x * texture(s0, t6.xy) + wx.y * texture(s0, t7.xy) +
                wx.z * texture(s0, t2.xy + c[1].xy);
  oC0 = wy.x * top + wy.y * middle + wy.z * bottom;
}
